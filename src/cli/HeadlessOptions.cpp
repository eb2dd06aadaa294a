#include "HeadlessOptions.h"

#include "maintenance/Validation.h"

namespace nrv {

namespace {

// An option as it may be named in a message: without anything after "=".
QString optionName(const QString& arg) {
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    return eq < 0 ? arg : arg.left(eq);
}

HeadlessParse wrong(const QString& why) {
    return {std::nullopt, why};
}

}  // namespace

bool isHeadlessCommandLine(const QStringList& args) {
    return !args.isEmpty() && args.first().startsWith(QLatin1String("--"));
}

HeadlessParse parseHeadlessOptions(const QStringList& args) {
    using Command = HeadlessOptions::Command;
    struct Known {
        const char* name;
        Command command;
        bool takesValue;
    };
    static const Known kCommands[] = {
        {"--help", Command::Help, false},        {"--version", Command::Version, false},
        {"--list", Command::List, false},        {"--backup", Command::Backup, true},
        {"--validate", Command::Validate, true}, {"--restore", Command::Restore, true},
    };

    if (args.isEmpty()) return wrong(QStringLiteral("no option given"));
    const QString first = args.first();
    const Known* known = nullptr;
    for (const Known& k : kCommands)
        if (first == QLatin1String(k.name)) known = &k;
    if (!known) return wrong(QStringLiteral("unknown option %1").arg(optionName(first)));

    HeadlessOptions o;
    o.command = known->command;
    int i = 1;
    if (known->takesValue) {
        if (args.size() < 2 || args[1].isEmpty())
            return wrong(QStringLiteral("%1 needs a value").arg(first));
        (o.command == Command::Restore ? o.backupFile : o.company) = args[1];
        i = 2;
    }

    // The options each command takes after its own value.
    QStringList allowed;
    // The options without a value.
    QStringList flags;
    switch (o.command) {
        case Command::Backup:
            allowed = {QStringLiteral("--to"), QStringLiteral("--keep")};
            flags = {QStringLiteral("--verify"), QStringLiteral("--quiet")};
            break;
        case Command::Validate:
            allowed = {QStringLiteral("--mode")};
            flags = {QStringLiteral("--quiet")};
            break;
        case Command::Restore:
            allowed = {QStringLiteral("--to")};
            flags = {QStringLiteral("--quiet")};
            break;
        default:
            break;
    }

    QStringList seen;
    for (; i < args.size(); i += 2) {
        const QString& name = args[i];
        if (flags.contains(name)) {
            if (seen.contains(name)) return wrong(QStringLiteral("%1 is given twice").arg(name));
            seen << name;
            (name == QLatin1String("--verify") ? o.verify : o.quiet) = true;
            --i;  // no value follows
            continue;
        }
        if (!allowed.contains(name)) {
            if (name.startsWith(QLatin1Char('-')))
                return wrong(QStringLiteral("%1 does not go with %2").arg(optionName(name), first));
            return wrong(QStringLiteral("unexpected argument after %1").arg(first));
        }
        if (seen.contains(name)) return wrong(QStringLiteral("%1 is given twice").arg(name));
        seen << name;
        if (i + 1 >= args.size() || args[i + 1].isEmpty())
            return wrong(QStringLiteral("%1 needs a value").arg(name));
        const QString& value = args[i + 1];
        if (name == QLatin1String("--to")) {
            o.to = value;
        } else if (name == QLatin1String("--keep")) {
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n < 1)
                return wrong(QStringLiteral("--keep needs a whole number of at least 1"));
            o.keep = n;
        } else if (name == QLatin1String("--mode")) {
            const ValidateMode mode = parseValidateMode(value);
            if (mode == ValidateMode::Unknown)
                return wrong(QStringLiteral("--mode is one of check, repair, sweep and analyze"));
            o.mode = value;
        }
    }

    if (o.command == Command::Restore && o.to.isEmpty())
        return wrong(QStringLiteral("--restore needs --to with the new database"));
    if (o.keep && !o.to.isEmpty())
        return wrong(
            QStringLiteral("--keep works on the dated backups beside the database, not with --to"));
    return {o, {}};
}

QString headlessUsage(const QString& programName) {
    return QStringLiteral(
               "Usage:\n"
               "  %1 [dbid=ID] [debug=true] [configindex=N] [MajorVersion=N]\n"
               "      Opens the configuration window.\n"
               "  %1 --list\n"
               "      Lists the companies, one a line: name, database and local or remote,\n"
               "      separated by tabs. The database of a company on a server is\n"
               "      SERVER:PATH.\n"
               "  %1 --backup COMPANY [--to FILE | --keep N] [--verify] [--quiet]\n"
               "      Backs up the company's database. Without --to the backup goes beside\n"
               "      the database as DATABASE.YYYYMMDD-HHMMSS.fbk (DATABASE: its file name\n"
               "      with the extension); --keep N then removes the company's oldest such\n"
               "      backups beyond the newest N, the one just made included. A backup dated\n"
               "      in the future is reported and neither counted nor removed. Where the\n"
               "      server is another computer, the backup goes beside the database there\n"
               "      and --keep removes nothing. --to FILE is a file on this computer,\n"
               "      whatever the server. An existing file, a symbolic link too, is never\n"
               "      overwritten; a new backup is readable by its owner only. It is\n"
               "      written under a hidden name of its own beside its file and takes the\n"
               "      file's name only once complete (and, with --verify, verified).\n"
               "      --verify restores the new backup into a temporary database beside it,\n"
               "      validates that copy in full, compares the rows of every table with\n"
               "      what the backup wrote and removes the copy; a backup that fails is\n"
               "      reported (exit status 1) and removed, so it never counts as a backup,\n"
               "      and --keep then removes nothing. It needs the backup on this computer.\n"
               "  %1 --validate COMPANY [--mode check|repair|sweep|analyze] [--quiet]\n"
               "      Validates the company's database (default: check).\n"
               "  %1 --restore FILE --to DATABASE [--quiet]\n"
               "      Restores a backup file into a new database; an existing database is\n"
               "      refused. The database takes its name only once it is complete.\n"
               "  %1 --help | --version\n"
               "\n"
               "COMPANY is a company's name exactly as the list shows it. The companies,\n"
               "their databases and the database user come from nrvconfig.cfg beside the\n"
               "program, which is only read; the administrator's password from ISC_PASSWORD\n"
               "or norvaneconfig.ini. Remote companies are maintained by the remote\n"
               "database service.\n"
               "\n"
               "On a terminal, a backup, validation or restore keeps one line of progress\n"
               "on standard error (percentage, time left, current table) where it can be\n"
               "measured; elsewhere (a log, a pipe, the journal) it prints its lines only.\n"
               "--quiet prints nothing but errors.\n"
               "\n"
               "One run at a time works on a database: a backup (with its verification\n"
               "and pruning) or a restore onto it, from here or from the window. Another\n"
               "run fails at once with \"Another run is working on DATABASE (process N)\".\n"
               "Hidden files that runs ended by force left are removed by the next run\n"
               "in that folder, which names them. SIGTERM, SIGINT or SIGHUP stop a run:\n"
               "it prints \"Stopped by SIGTERM\" (or SIGINT, SIGHUP) and removes its\n"
               "hidden files.\n"
               "\n"
               "Exit status: 0 success, 1 the operation failed, 2 wrong usage, 3 another\n"
               "run is working on the database, 128 + the signal's number when stopped\n"
               "(143 SIGTERM, 130 SIGINT, 129 SIGHUP).\n")
        .arg(programName);
}

}  // namespace nrv
