/*
 * Turns the program's arguments into one command with its settings, or into the reason they are
 * refused, and holds the usage text. Two tables drive the parsing: the commands, and the options
 * with the commands each may follow. The first argument must be a command; the rest are walked
 * once from left to right, each checked against the tables before its value is stored. Rules
 * between options are tested only after that walk, because options may come in any order. Parsing
 * stops at the first mistake, so a result carries either complete options or one error text.
 */
#include "HeadlessOptions.h"

#include "maintenance/Validation.h"

namespace nrv {

namespace {

// An option as it may be named in a message: without anything after "=".
QString optionName(const QString& arg) {
    // Matters for arguments with a single dash, which splitArg leaves whole: "-x=abc" reaches the
    // message as "-x", so what follows "=" is not echoed.
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    return eq < 0 ? arg : arg.left(eq);
}

// Leaves the options unset, which is how a refused command line differs from a good one; every
// refusal in the parser returns through here.
HeadlessParse wrong(const QString& why) {
    return {std::nullopt, why};
}

}  // namespace

// Looks only at the form of the first argument, not at whether it is known: "--nonsense" counts,
// so that the parser can refuse it with a message, while "dbid=5", "-x" and an empty list do not.
bool isHeadlessCommandLine(const QStringList& args) {
    if (args.isEmpty()) return false;
    const QString& first = args.first();
    return first.startsWith(QLatin1String("--")) || first == QLatin1String("-h") ||
           first == QLatin1String("-V");
}

namespace {

using Command = HeadlessOptions::Command;

// A row for each spelling, so a command with a short form has two rows with the same Command
// value. The parser matches the name exactly, case included.
struct CommandInfo {
    const char* name;
    Command command;
    // Takes a value of its own: a company's name or a backup file.
    bool takesValue;
};
// A command added here is accepted at once as a first argument and refused as a later one. It
// needs a spelling with two dashes as well, since commandName skips the short ones.
const CommandInfo kCommands[] = {
    {"--help", Command::Help, false},        {"-h", Command::Help, false},
    {"--version", Command::Version, false},  {"-V", Command::Version, false},
    {"--list", Command::List, false},        {"--backup", Command::Backup, true},
    {"--validate", Command::Validate, true}, {"--restore", Command::Restore, true},
    {"--status", Command::Status, false},
};

// Gives the long spelling for use in messages: Help has the rows "--help" and "-h", and only the
// first passes the test for two dashes.
QString commandName(Command c) {
    for (const CommandInfo& k : kCommands)
        if (k.command == c && QLatin1String(k.name).startsWith(QLatin1String("--")))
            return QLatin1String(k.name);
    // Reached only for a command without a long spelling in the table; each present command has
    // one.
    return {};
}

// An option that follows a command, the commands it goes with and how it is
// written there (named in the message when it is given elsewhere).
struct OptionInfo {
    const char* name;
    bool takesValue;
    // The parser refuses the option after a command that is not in this list, so the checks
    // further down may take it that, for instance, --keep comes with --backup only.
    QList<Command> commands;
    const char* example;
};
// The list is built on the first call and then stays unchanged until the program ends. findOption
// hands out pointers into it, which would dangle if the list were returned by value or altered
// later.
const QList<OptionInfo>& knownOptions() {
    static const QList<OptionInfo> kOptions = {
        {"--to",
         true,
         {Command::Backup, Command::Restore},
         "--backup COMPANY --to FILE, or --restore FILE --to DATABASE"},
        {"--keep", true, {Command::Backup}, "--backup COMPANY --keep N"},
        {"--to-dir",
         true,
         {Command::Backup, Command::Status},
         "--backup COMPANY --to-dir DIR, or --status --to-dir DIR"},
        {"--jobs", true, {Command::Backup}, "--backup --all --jobs N"},
        {"--mode", true, {Command::Validate}, "--validate COMPANY --mode check"},
        {"--max-age", true, {Command::Status}, "--status --max-age HOURS"},
        {"--verify", false, {Command::Backup}, "--backup COMPANY --verify"},
        {"--scratch", true, {Command::Backup}, "--backup COMPANY --verify --scratch DIR"},
        {"--compress", false, {Command::Backup}, "--backup COMPANY --compress"},
        {"--all", false, {Command::Backup}, "--backup --all"},
        {"--quiet",
         false,
         {Command::Backup, Command::Validate, Command::Restore},
         "--backup COMPANY --quiet"},
        {"--json", false, {Command::Status}, "--status --json"},
    };
    return kOptions;
}
// Expects a bare name, already split from its value: "--keep" is found, "--keep=7" is not. Null
// means that no such option exists, though the name may still be that of a command.
const OptionInfo* findOption(const QString& name) {
    for (const OptionInfo& o : knownOptions())
        if (name == QLatin1String(o.name)) return &o;
    return nullptr;
}

// Builds the second half of a refusal from the table. For --keep it gives "it goes with --backup,
// as in --backup COMPANY --keep N"; for --to the two commands are joined with "or".
QString goesWith(const OptionInfo& o) {
    QStringList names;
    for (Command c : o.commands) names << commandName(c);
    return QStringLiteral("it goes with %1, as in %2")
        .arg(names.join(QStringLiteral(" or ")), QLatin1String(o.example));
}

// An argument split at its first "=": "--keep=7" is --keep with 7.
struct Arg {
    // For an argument without a split this is the whole argument, which need not be an option at
    // all.
    QString name;
    // Unset when there was no "=", but set and empty for "--keep=". The parser relies on the
    // difference: only an unset value lets it take the next argument instead.
    std::optional<QString> value;
};
// Only the first "=" separates, so "--to=/a/b=c.fbk" gives the value "/a/b=c.fbk". Arguments
// without two leading dashes stay whole, which means "-h=1" matches no command.
Arg splitArg(const QString& arg) {
    if (!arg.startsWith(QLatin1String("--"))) return {arg, std::nullopt};
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (eq < 0) return {arg, std::nullopt};
    return {arg.left(eq), arg.mid(eq + 1)};
}

}  // namespace

HeadlessParse parseHeadlessOptions(const QStringList& args) {
    if (args.isEmpty()) return wrong(QStringLiteral("no option given"));
    const Arg first = splitArg(args.first());
    const CommandInfo* known = nullptr;
    for (const CommandInfo& k : kCommands)
        if (first.name == QLatin1String(k.name)) known = &k;
    if (!known) {
        // A real option in first place gets a hint about the command it belongs to, rather than
        // being called unknown.
        if (const OptionInfo* o = findOption(first.name))
            return wrong(QStringLiteral("%1 is not a command: give a command first; %2")
                             .arg(first.name, goesWith(*o)));
        return wrong(QStringLiteral("unknown option %1").arg(optionName(first.name)));
    }

    HeadlessOptions o;
    o.command = known->command;
    // Kept as typed, so that messages repeat the user's own spelling, such as "-h" rather than
    // "--help".
    const QString command = first.name;
    // Index of the first argument still to be read. It becomes 2 once the command has taken the
    // next argument as its value, and the check for a missing value below uses that too.
    int i = 1;
    if (known->takesValue) {
        QString value;
        if (first.value) {
            value = *first.value;
        } else if (args.size() > 1) {
            // Only --backup may go without a value of its own, so only there is a known option
            // left for the loop. In "--backup --all" the index stays 1 and the company stays
            // empty; in "--backup Acme --all" Acme is taken first. The name is split before the
            // lookup, so "--keep=7" is recognised here as well.
            const QString& next = args[1];
            // "--backup --all": an option where the company would be.
            const bool option =
                next.startsWith(QLatin1String("--")) && findOption(splitArg(next).name) != nullptr;
            if (!(o.command == Command::Backup && option)) {
                value = next;
                i = 2;
            }
        }
        // An empty value is let through only where --backup was given none at all, since --all may
        // still follow; the check after the loop settles that. "--backup=" and an empty argument
        // after --backup are refused here, the first because a value is set, the second because
        // the index is already 2.
        if (value.isEmpty() && !(o.command == Command::Backup && i == 1 && !first.value))
            return wrong(QStringLiteral("%1 needs a value").arg(command));
        (o.command == Command::Restore ? o.backupFile : o.company) = value;
    } else if (first.value) {
        return wrong(QStringLiteral("%1 takes no value").arg(command));
    }

    QStringList seen;
    // Remembers that --jobs was given, which the number cannot tell: "--jobs 1" equals the
    // default.
    bool jobsGiven = false;
    for (; i < args.size(); ++i) {
        const Arg arg = splitArg(args[i]);
        const QString& name = arg.name;
        // The message leaves out the stray argument itself, as it could be a value typed in the
        // wrong place.
        if (!name.startsWith(QLatin1Char('-')))
            return wrong(QStringLiteral("unexpected argument after %1").arg(command));
        const OptionInfo* info = findOption(name);
        // Comes before the test for unknown options, because commands are not in the option table
        // and "--backup Acme --list" would otherwise be told that --list is unknown.
        for (const CommandInfo& k : kCommands)
            if (name == QLatin1String(k.name))
                return wrong(QStringLiteral("%1 does not go with %2: one command at a time")
                                 .arg(name, command));
        if (!info) return wrong(QStringLiteral("unknown option %1").arg(optionName(name)));
        if (!info->commands.contains(o.command))
            return wrong(
                QStringLiteral("%1 does not go with %2; %3").arg(name, command, goesWith(*info)));
        // Compares bare names, so "--keep=3 --keep 5" counts as a repeat. Without this the later
        // value would silently win.
        if (seen.contains(name)) return wrong(QStringLiteral("%1 is given twice").arg(name));
        seen << name;
        if (!info->takesValue) {
            // Refuses "--verify=no", which would otherwise switch verification on.
            if (arg.value) return wrong(QStringLiteral("%1 takes no value").arg(name));
            // Each option without a value in the table needs its line here; one that lacks it
            // would be accepted and have no effect.
            if (name == QLatin1String("--verify")) o.verify = true;
            if (name == QLatin1String("--quiet")) o.quiet = true;
            if (name == QLatin1String("--compress")) o.compress = true;
            if (name == QLatin1String("--all")) o.all = true;
            if (name == QLatin1String("--json")) o.json = true;
            continue;
        }
        QString value;
        if (arg.value) {
            value = *arg.value;
        } else if (i + 1 < args.size()) {
            // Steps the loop's own index, so the value is not read again as an option. The next
            // argument is taken whatever it looks like: "--to --quiet" names a file "--quiet". At
            // the end of the list nothing is taken and the value stays empty.
            value = args[++i];
        }
        if (value.isEmpty()) return wrong(QStringLiteral("%1 needs a value").arg(name));
        if (name == QLatin1String("--to")) {
            o.to = value;
        } else if (name == QLatin1String("--to-dir")) {
            o.toDir = value;
        } else if (name == QLatin1String("--scratch")) {
            o.scratch = value;
        } else if (name == QLatin1String("--keep")) {
            bool ok = false;
            // The conversion fails for "7.5", "7 days" and numbers too large for an int, so these
            // are refused together with 0 and negative numbers.
            const int n = value.toInt(&ok);
            if (!ok || n < 1)
                return wrong(QStringLiteral("--keep needs a whole number of at least 1"));
            o.keep = n;
        } else if (name == QLatin1String("--jobs")) {
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n < 1 || n > 64)
                return wrong(QStringLiteral("--jobs needs a whole number from 1 to 64"));
            o.jobs = n;
            jobsGiven = true;
        } else if (name == QLatin1String("--max-age")) {
            bool ok = false;
            const double hours = value.toDouble(&ok);
            // Written as a negated comparison so that "nan", which the conversion accepts, is
            // refused too; the upper limit of a million hours also stops "inf". Fractions are
            // fine: 0.5 is half an hour.
            if (!ok || !(hours > 0) || hours > 1e6)
                return wrong(QStringLiteral("--max-age needs a number of hours greater than 0"));
            o.maxAgeHours = hours;
        } else if (name == QLatin1String("--mode")) {
            // Parsed here only to refuse an unknown mode early; the options keep the text as it
            // was typed.
            const ValidateMode mode = parseValidateMode(value);
            if (mode == ValidateMode::Unknown)
                return wrong(QStringLiteral("--mode is one of check, repair, sweep and analyze"));
            o.mode = value;
        }
    }

    // These rules need the whole line read: --all, --verify or --to-dir may stand anywhere after
    // the command. The order decides which message a line with several mistakes gets.
    if (o.command == Command::Backup) {
        if (o.company.isEmpty() && !o.all)
            return wrong(QStringLiteral("--backup needs a value: a company's name, or --all"));
        // "--backup=--all" does not end up here: its value follows "=", so it is stored as the
        // company's name and the flag stays off.
        if (!o.company.isEmpty() && o.all)
            return wrong(QStringLiteral(
                "--backup takes a company's name or --all, not both (a company named \"--all\" "
                "is given as --backup=--all)"));
        if (jobsGiven && !o.all)
            return wrong(QStringLiteral("--jobs goes with --backup --all, not with one company"));
        if (o.all && !o.to.isEmpty())
            return wrong(QStringLiteral("--to names one file; with --all give --to-dir DIR"));
        if (!o.to.isEmpty() && !o.toDir.isEmpty())
            return wrong(
                QStringLiteral("--to and --to-dir do not go together: --to names the "
                               "file, --to-dir the folder of dated backups"));
        if (!o.scratch.isEmpty() && !o.verify)
            return wrong(QStringLiteral(
                "--scratch goes with --verify: it is the folder the verification restores its "
                "copy in, as in --backup COMPANY --verify --scratch DIR"));
    }
    if (o.command == Command::Restore && o.to.isEmpty())
        return wrong(QStringLiteral("--restore needs --to with the new database"));
    // Tests whether --keep was given, not its number. It can only concern a backup, as the option
    // table refuses --keep after --restore.
    if (o.keep && !o.to.isEmpty())
        return wrong(QStringLiteral(
            "--keep works on the dated backups beside the database or under --to-dir, not with "
            "--to"));
    return {o, {}};
}

QString headlessUsage(const QString& programName) {
    // One call fills in every %1 with the program's name, so a literal percent sign followed by a
    // digit must not be added to the text. The defaults and rules described here are not derived
    // from the tables above and have to be changed along with them.
    return QStringLiteral(
               "Usage:\n"
               "  %1 [dbid=ID] [debug=true] [configindex=N] [MajorVersion=N]\n"
               "      Opens the configuration window.\n"
               "  %1 --list\n"
               "      Lists the companies, one a line: name, database and local or remote,\n"
               "      separated by tabs. The database of a company on a server is\n"
               "      SERVER:PATH.\n"
               "  %1 --backup COMPANY [--to FILE | --to-dir DIR] [--keep N] [--verify]\n"
               "                [--scratch DIR] [--compress] [--quiet]\n"
               "      Backs up the company's database. Without --to the backup goes beside\n"
               "      the database as DATABASE.YYYYMMDD-HHMMSS.fbk (DATABASE: its file name\n"
               "      with the extension), or with --to-dir DIR into DIR/COMPANY/ under the\n"
               "      same name (the folder is made, readable by its owner only; a link in\n"
               "      its place or a folder of another user is refused); --keep N then\n"
               "      removes the company's oldest such backups there beyond the newest N,\n"
               "      the one just made included. Only this user's backups count: regular\n"
               "      files that are not empty, never links; another user's file is named\n"
               "      and left. With --verify only verified backups count toward N. A\n"
               "      backup dated after the one just made is neither counted nor removed.\n"
               "      Where the server is another computer, the backup without --to or\n"
               "      --to-dir goes beside the database there and --keep removes nothing.\n"
               "      --to FILE is a file on this computer, whatever the server. An existing\n"
               "      file, a symbolic link too, is never overwritten; a new backup is\n"
               "      readable by its owner only. It is written under a hidden name of its\n"
               "      own beside its file and takes the file's name only once complete\n"
               "      (and, with --verify, verified).\n"
               "      --verify restores the new backup into a temporary database in a\n"
               "      scratch folder, validates that copy in full, compares the rows of every\n"
               "      table with what the backup wrote and removes the copy. A backup that\n"
               "      does not restore, or whose rows differ, is reported (exit status 1)\n"
               "      and removed, so it never counts as a backup. A verification that\n"
               "      cannot run (no room for the copy, stopped) keeps the backup under its\n"
               "      name, not verified (exit status 1). Either way --keep then removes\n"
               "      nothing. It needs the backup on this computer.\n"
               "      --scratch DIR is the scratch folder (default /var/tmp/norvaneconfig-UID,\n"
               "      private to the user, checked for room before the copy is made).\n"
               "      --compress writes the backup compressed with zstd as the engine makes\n"
               "      it (DATABASE.YYYYMMDD-HHMMSS.fbk.zst); it needs the backup on this\n"
               "      computer. --restore, --verify, --keep and the window's restore take\n"
               "      compressed and plain backups alike.\n"
               "  %1 --backup --all [--jobs N] [--to-dir DIR] [--keep N] [--verify]\n"
               "                [--scratch DIR] [--compress] [--quiet]\n"
               "      Backs up every local company of the list in its order, as --backup\n"
               "      COMPANY with the same options, N companies at once (default 1). A\n"
               "      remote company is skipped, a database shared by two companies is\n"
               "      backed up once, and a company that fails does not stop the others;\n"
               "      two companies whose folders under DIR are one folder both fail.\n"
               "      Each line starts with its company's name; each company's lines come\n"
               "      together when it is done, and a last line sums up. Exit status 1 if\n"
               "      any company failed.\n"
               "  %1 --validate COMPANY [--mode check|repair|sweep|analyze] [--quiet]\n"
               "      Validates the company's database (default: check).\n"
               "  %1 --restore FILE --to DATABASE [--quiet]\n"
               "      Restores a backup file, plain or compressed, into a new database; an\n"
               "      existing database is refused, and a folder given as DATABASE is wrong\n"
               "      usage. The database takes its name only once it is complete.\n"
               "  %1 --status [--to-dir DIR] [--json] [--max-age HOURS]\n"
               "      Shows each local company's newest dated backup of this user (beside\n"
               "      the database, or under DIR/COMPANY/): its age, size, and whether a\n"
               "      mark of this user vouches that it was verified as it is. A folder\n"
               "      that cannot be read is shown as \"cannot read\", never as no backup.\n"
               "      --json prints the same as JSON. --max-age HOURS exits with status 1\n"
               "      naming every company without a backup that recent.\n"
               "  %1 --help | -h | --version | -V\n"
               "\n"
               "Every option that takes a value takes it after a space or after \"=\"\n"
               "(--keep=7). COMPANY is a company's name exactly as the list shows it. The\n"
               "companies, their databases and the database user come from nrvconfig.cfg\n"
               "beside the program, which is only read; the administrator's password from\n"
               "ISC_PASSWORD or norvaneconfig.ini. Remote companies are maintained by the\n"
               "remote database service. In the lines printed, a control character in a\n"
               "company's name is written as \\n, \\r, \\t or \\xHH and a backslash as \\\\,\n"
               "so that no name can start a line of its own or drive the terminal.\n"
               "\n"
               "On a terminal, a backup, validation or restore keeps one line of progress\n"
               "on standard error (percentage, time left, current table) where it can be\n"
               "measured; elsewhere (a log, a pipe, the journal) it prints its lines only.\n"
               "Under systemd (JOURNAL_STREAM set) each line starts with its priority for\n"
               "the journal: <3> errors, <4> warnings, <6> the rest.\n"
               "--quiet prints nothing but errors and warnings.\n"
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
