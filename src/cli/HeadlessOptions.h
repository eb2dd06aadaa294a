#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nrv {

// What a command line that starts with an option asks for.
struct HeadlessOptions {
    enum class Command { Help, Version, List, Backup, Validate, Restore, Status };

    Command command = Command::Help;
    // --backup and --validate: the company's name as the list shows it.
    QString company;
    // --backup --all: every local company.
    bool all = false;
    // --backup --all: how many companies are backed up at once.
    int jobs = 1;
    // --restore: the backup file.
    QString backupFile;
    // --backup: the backup file; --restore: the new database. Empty when not
    // given.
    QString to;
    // --backup and --status: the folder that holds a folder of dated backups
    // for each company, instead of the database's folder. Empty when not
    // given.
    QString toDir;
    // --backup: how many of the company's dated backups to keep.
    std::optional<int> keep;
    // --validate: Check, Repair, Sweep or Analyze.
    QString mode = QStringLiteral("Check");
    // --backup: prove the new backup restores before anything is pruned.
    bool verify = false;
    // --backup --verify: the folder the verification restores its copy in.
    // Empty when not given (the verification's default folder).
    QString scratch;
    // --backup: written compressed with zstd.
    bool compress = false;
    // --status: as JSON.
    bool json = false;
    // --status: the age in hours that a company's newest backup must not
    // exceed.
    std::optional<double> maxAgeHours;
    // Errors only.
    bool quiet = false;
};

// The outcome of reading the arguments: the options, or why they are wrong.
struct HeadlessParse {
    std::optional<HeadlessOptions> options;
    QString error;
};

// Whether the arguments (without the program path) are for the program
// without its window: the first one is an option ("--" and more, or the
// short -h and -V).
bool isHeadlessCommandLine(const QStringList& args);

// Reads the arguments (without the program path). Every option that takes a
// value takes it as the next argument or after "=" (--keep=7). The error text
// never repeats a value given after "=", so a password typed by mistake into
// an option is not echoed.
HeadlessParse parseHeadlessOptions(const QStringList& args);

// The usage text that --help prints.
QString headlessUsage(const QString& programName);

}  // namespace nrv
