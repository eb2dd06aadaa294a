#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nrv {

// What a command line that starts with an option asks for.
struct HeadlessOptions {
    enum class Command { Help, Version, List, Backup, Validate, Restore };

    Command command = Command::Help;
    // --backup and --validate: the company's name as the list shows it.
    QString company;
    // --restore: the backup file.
    QString backupFile;
    // --backup: the backup file; --restore: the new database. Empty when not
    // given.
    QString to;
    // --backup: how many of the company's dated backups to keep.
    std::optional<int> keep;
    // --validate: Check, Repair, Sweep or Analyze.
    QString mode = QStringLiteral("Check");
    // --backup: prove the new backup restores before anything is pruned.
    bool verify = false;
    // Errors only.
    bool quiet = false;
};

// The outcome of reading the arguments: the options, or why they are wrong.
struct HeadlessParse {
    std::optional<HeadlessOptions> options;
    QString error;
};

// Whether the arguments (without the program path) are for the program
// without its window: the first one is an option ("--" and more).
bool isHeadlessCommandLine(const QStringList& args);

// Reads the arguments (without the program path). The error text never
// repeats a value given after "=", so a password typed by mistake into an
// option is not echoed.
HeadlessParse parseHeadlessOptions(const QStringList& args);

// The usage text that --help prints.
QString headlessUsage(const QString& programName);

}  // namespace nrv
