// The command line as an administrator or a timer unit writes it: values
// after a space or after "=", and a mistake that says how to put it right.
#include <gtest/gtest.h>

#include "cli/HeadlessOptions.h"

namespace nrv::test {
namespace {

using Command = HeadlessOptions::Command;

// Each row of the table goes through parseHeadlessOptions and has its command and seven option
// fields compared, so a row also pins what an option left out must yield: no company, all off, one
// job, empty paths, no keep, compress off. A field added to Case needs both a value in the rows
// and its own EXPECT in the loop.
TEST(HeadlessOptions, ValuesAfterASpaceOrAnEqualsSignMeanTheSame) {
    struct Case {
        QStringList args;
        Command command;
        QString company;
        bool all;
        int jobs;
        QString to;
        QString toDir;
        int keep;  // 0: not given
        bool compress;
    };
    // The values after the arguments follow the order of Case's fields. "--backup --all --jobs=3
    // --to-dir /b --compress" thus reads: no company, all true, 3 jobs, no file, folder "/b", keep
    // 0, compress true. The first two rows differ only in which option uses "=", and expect the
    // same result.
    const Case cases[] = {
        {{"--backup", "Acme", "--keep=7"}, Command::Backup, "Acme", false, 1, {}, {}, 7, false},
        {{"--backup=Acme", "--keep", "7"}, Command::Backup, "Acme", false, 1, {}, {}, 7, false},
        // Only the first "=" splits: the rest is the value.
        {{"--backup=A=B", "--to=/x/a=b.fbk"},
         Command::Backup,
         "A=B",
         false,
         1,
         "/x/a=b.fbk",
         {},
         0,
         false},
        {{"--backup", "--all", "--jobs=3", "--to-dir", "/b", "--compress"},
         Command::Backup,
         {},
         true,
         3,
         {},
         "/b",
         0,
         true},
        {{"--backup", "--all", "--jobs", "2", "--to-dir=/b", "--keep=3"},
         Command::Backup,
         {},
         true,
         2,
         {},
         "/b",
         3,
         false},
        // An option first, the company by "=": a company may be called so.
        {{"--backup=--all"}, Command::Backup, "--all", false, 1, {}, {}, 0, false},
        {{"--backup", "--compress", "--all"}, Command::Backup, {}, true, 1, {}, {}, 0, true},
        {{"--status", "--to-dir=/b"}, Command::Status, {}, false, 1, {}, "/b", 0, false},
        {{"-h"}, Command::Help, {}, false, 1, {}, {}, 0, false},
        {{"-V"}, Command::Version, {}, false, 1, {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const HeadlessParse p = parseHeadlessOptions(c.args);
        // An ASSERT, because the lines below dereference p.options: a refused command line ends
        // the test here with the parser's error, and later rows are not tried.
        ASSERT_TRUE(p.options) << what << ": " << p.error.toStdString();
        EXPECT_EQ(p.options->command, c.command) << what;
        EXPECT_EQ(p.options->company, c.company) << what;
        EXPECT_EQ(p.options->all, c.all) << what;
        EXPECT_EQ(p.options->jobs, c.jobs) << what;
        EXPECT_EQ(p.options->to, c.to) << what;
        EXPECT_EQ(p.options->toDir, c.toDir) << what;
        // Zero can stand for an absent --keep because the parser refuses a given value below 1, so
        // no accepted command line yields it.
        EXPECT_EQ(p.options->keep.value_or(0), c.keep) << what;
        EXPECT_EQ(p.options->compress, c.compress) << what;
    }

    // Mode, backup file, scratch, verify, JSON and maximum age have no column in Case, so they are
    // checked one by one from here on.
    const HeadlessParse v = parseHeadlessOptions({"--validate=Acme", "--mode=repair"});
    ASSERT_TRUE(v.options) << v.error.toStdString();
    EXPECT_EQ(v.options->company, "Acme");
    EXPECT_EQ(v.options->mode, "repair");
    // The path after --to lands in the same field for a restore, where it is the new database, as
    // for a backup, where it is the backup file.
    const HeadlessParse r = parseHeadlessOptions({"--restore=/b/a.fbk.zst", "--to=/d/A.FDB"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->backupFile, "/b/a.fbk.zst");
    EXPECT_EQ(r.options->to, "/d/A.FDB");
    // The second list gives --scratch before --verify. Since --scratch is refused without
    // --verify, the parser can judge the pair only once it has read all the arguments.
    for (const QStringList& args :
         {QStringList{"--backup", "Acme", "--verify", "--scratch=/var/tmp/s"},
          QStringList{"--backup", "--all", "--scratch", "/var/tmp/s", "--verify"}}) {
        const HeadlessParse b = parseHeadlessOptions(args);
        ASSERT_TRUE(b.options) << b.error.toStdString();
        EXPECT_EQ(b.options->scratch, "/var/tmp/s");
        EXPECT_TRUE(b.options->verify);
    }
    // Hours may have a fraction. 26.5 has an exact binary form, so comparing with EXPECT_EQ is
    // sound here.
    const HeadlessParse s = parseHeadlessOptions({"--status", "--json", "--max-age=26.5"});
    ASSERT_TRUE(s.options) << s.error.toStdString();
    EXPECT_TRUE(s.options->json);
    EXPECT_EQ(s.options->maxAgeHours.value_or(0), 26.5);

    for (const char* arg : {"-h", "-V", "--help", "--status"})
        EXPECT_TRUE(isHeadlessCommandLine({arg})) << arg;
    // A leading dash alone does not select the run without a window: "-style" is an option Qt
    // itself takes for its windows, and "name=value" arguments or a bare "h" do not count either.
    for (const char* arg : {"dbid=7", "configindex=4", "-style", "h"})
        EXPECT_FALSE(isHeadlessCommandLine({arg})) << arg;
}

// Every row must be refused with an error containing its text. The match is on a part of the
// message, so a row may leave out the beginning, as the one for --max-age=5 does.
TEST(HeadlessOptions, AMisplacedOptionNamesTheFix) {
    struct Case {
        QStringList args;
        const char* says;
    };
    // "--backup --verify" lacks a value because an option in the next argument is not taken as a
    // company's name, whereas "--backup=--all" above does name a company. Giving --keep once with
    // "=" and once with a space still counts as twice.
    const Case cases[] = {
        {{"--keep", "7", "--backup", "Acme"},
         "--keep is not a command: give a command first; it goes with --backup, as in --backup "
         "COMPANY --keep N"},
        {{"--validate", "Acme", "--keep=7"},
         "--keep does not go with --validate; it goes with --backup, as in --backup COMPANY "
         "--keep N"},
        {{"--list", "--all"},
         "--all does not go with --list; it goes with --backup, as in --backup --all"},
        {{"--backup", "Acme", "--json"}, "--json does not go with --backup; it goes with --status"},
        {{"--backup", "Acme", "--max-age=5"},
         "it goes with --status, as in --status --max-age HOURS"},
        {{"--restore", "a.fbk", "--to", "B.FDB", "--compress"},
         "--compress does not go with --restore; it goes with --backup"},
        {{"--backup", "Acme", "--jobs=2"}, "--jobs goes with --backup --all, not with one company"},
        {{"--backup", "Acme", "--all"}, "--backup takes a company's name or --all, not both"},
        {{"--backup", "--all", "--to", "a.fbk"},
         "--to names one file; with --all give --to-dir DIR"},
        {{"--backup", "Acme", "--to=a.fbk", "--to-dir=/b"}, "--to and --to-dir do not go together"},
        {{"--backup", "Acme", "--verify=yes"}, "--verify takes no value"},
        {{"--list=all"}, "--list takes no value"},
        {{"--backup", "--all", "--jobs=0"}, "--jobs needs a whole number from 1 to 64"},
        {{"--backup", "--all", "--jobs", "many"}, "--jobs needs a whole number from 1 to 64"},
        {{"--status", "--max-age=-1"}, "--max-age needs a number of hours greater than 0"},
        {{"--status", "--max-age", "soon"}, "--max-age needs a number of hours greater than 0"},
        {{"--backup="}, "--backup needs a value"},
        {{"--backup", "--verify"}, "--backup needs a value: a company's name, or --all"},
        {{"--backup", "Acme", "--keep="}, "--keep needs a value"},
        {{"--backup", "Acme", "--keep=7", "--keep", "8"}, "--keep is given twice"},
        {{"--status", "--list"}, "--list does not go with --status: one command at a time"},
        {{"--backup", "Acme", "--secret=hunter2"}, "unknown option --secret"},
        {{"--backup", "Acme", "--scratch=/s"},
         "--scratch goes with --verify: it is the folder the verification restores its copy in, "
         "as in --backup COMPANY --verify --scratch DIR"},
        {{"--status", "--scratch", "/s"},
         "--scratch does not go with --status; it goes with --backup, as in --backup COMPANY "
         "--verify --scratch DIR"},
        {{"--backup", "Acme", "--verify", "--scratch="}, "--scratch needs a value"},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const HeadlessParse p = parseHeadlessOptions(c.args);
        // Nothing below needs p.options, so EXPECT suffices and one failing row does not hide the
        // others.
        EXPECT_FALSE(p.options) << what;
        EXPECT_TRUE(p.error.contains(QLatin1String(c.says)))
            << what << ": " << p.error.toStdString();
        // The row's own text, "unknown option --secret", would also match a message that repeated
        // the whole argument. This check makes sure the value after "=" is not echoed, since it
        // may be a password.
        EXPECT_FALSE(p.error.contains("hunter2")) << what;
    }
}

}  // namespace
}  // namespace nrv::test
