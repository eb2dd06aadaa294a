// The bash completion as an administrator meets it: the real program in a
// folder of its own with a company list beside it, the completion loaded by
// bash-completion, and a Tab after --backup, --validate and --mode.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ProgramFolder.h"

namespace nrv::test {
namespace {

const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Each test gets its own folder with a copy of the program and a company list. The tests go
// through complete(), which starts a new bash for each command line, so nothing carries over from
// one completion to the next.
class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        program_ = copyProgram(QStringLiteral(NRV_PROGRAM_FILE), folder_.path());
        ASSERT_FALSE(program_.isEmpty());
        ASSERT_TRUE(QFile::exists(QString::fromLatin1(kBashCompletion)))
            << "bash-completion is not installed (scripts/install-deps.sh installs it)";
        QList<QPair<QString, QString>> companies;
        // The names share one database path, since the completion is checked for names only.
        for (const QString& name : kCompanies)
            companies.append({name, QStringLiteral("/srv/norvane/A.FDB")});
        writeLocalCompanies(folder_.path(), companies);
    }

    // What the completion offers for the words of a command line, the last
    // one being completed; the command is the program by its path.
    QStringList complete(QStringList words) {
        // Fills in by hand what bash sets up when Tab is pressed, calls the completion function
        // and reads its offers back. The words are passed as typed, with their quotes and
        // backslashes.
        words.prepend(program_);
        QString line;
        for (const QString& w : words)
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + w;
        QProcess bash;
        // Relative file names are completed from this folder, and a command run by mistake would
        // leave its file here.
        bash.setWorkingDirectory(folder_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Passed through the environment and not pasted into the script, so that quotes or $( ) in
        // a word are not read as shell code.
        env.insert(QStringLiteral("LINE"), line);
        bash.setProcessEnvironment(env);
        bash.setProgram(QStringLiteral("bash"));
        // After -c the first argument becomes $0, so the two files to source are $1 and $2, and
        // shift 2 leaves just the words. For --backup Ac these are three with the program, so
        // COMP_CWORD is 2, the last one, and COMP_POINT puts the cursor at the end of the line.
        bash.setArguments(
            QStringList{QStringLiteral("--norc"), QStringLiteral("--noprofile"),
                        QStringLiteral("-c"),
                        QStringLiteral("source \"$1\" && source \"$2\" && shift 2 &&"
                                       " COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) &&"
                                       " COMP_LINE=$LINE && COMP_POINT=${#LINE} &&"
                                       " _norvaneconfig; printf '%s\\n' \"${COMPREPLY[@]}\""),
                        QStringLiteral("bash"), QString::fromLatin1(kBashCompletion),
                        QStringLiteral(NRV_COMPLETION_FILE)} +
            words);
        bash.start();
        EXPECT_TRUE(bash.waitForFinished(30000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        // With no offers printf still prints one blank line; skipping empty parts turns that into
        // an empty list.
        QStringList offered =
            QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // The order of the offers is not under test. Expected lists must be written in this sorted
        // order, where "$" comes before the letters.
        offered.sort();
        return offered;
    }

    // Two names share a beginning and contain a space, to test quoting and ambiguous prefixes. The
    // last one would create the file "pwned" if a shell ever evaluated it.
    const QStringList kCompanies = {QStringLiteral("Acme Ltd"), QStringLiteral("Acme Books"),
                                    QStringLiteral("Beta"), QStringLiteral("$(touch pwned)")};
    QTemporaryDir folder_;
    QString program_;
};

TEST_F(Completion, CompletesTheCompaniesTheProgramLists) {
    struct Case {
        QStringList words;
        QStringList offered;
    };
    // The partly typed names come with an open double quote, an open single quote and a backslash;
    // the offer is the plain name each time. An option already on the line is not offered again:
    // with --verify given, it drops out of the list.
    const Case cases[] = {
        {{"--backup", "Ac"}, {"Acme Books", "Acme Ltd"}},
        {{"--validate", "\"Acme L"}, {"Acme Ltd"}},
        {{"--backup", "'Acme B"}, {"Acme Books"}},
        {{"--backup", "Acme\\ L"}, {"Acme Ltd"}},
        {{"--backup", ""}, {"$(touch pwned)", "Acme Books", "Acme Ltd", "Beta"}},
        {{"--validate", "Gamma"}, {}},
        {{"--backup", "Beta", "--"},
         {"--compress", "--keep", "--quiet", "--scratch", "--to", "--to-dir", "--verify"}},
        {{"--backup", "Beta", "--verify", "--"},
         {"--compress", "--keep", "--quiet", "--scratch", "--to", "--to-dir"}},
        {{"--backup", "--a"}, {"--all"}},
        {{"--backup", "--all", "--j"}, {"--jobs"}},
        {{"--backup", "--all", "--s"}, {"--scratch"}},
        {{"--status", "--"}, {"--json", "--max-age", "--to-dir"}},
        {{"--validate", "Beta", "--mode", "r"}, {"repair"}},
        {{"--res"}, {"--restore"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        // Joined into one string so that a failure prints both lists in full.
        EXPECT_EQ(complete(c.words).join('|').toStdString(), c.offered.join('|').toStdString());
    }
    // A name is offered as it is, never run as a command.
    EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("pwned"))));
}

TEST_F(Completion, CompletesFileNamesAfterRestoreAndTo) {
    // An empty file is enough, as only its name is completed.
    QFile backup(folder_.filePath(QStringLiteral("acme-copy.fbk")));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.close();
    EXPECT_EQ(complete({"--restore", "acme-"}).join('|').toStdString(), "acme-copy.fbk");
    EXPECT_EQ(complete({"--restore", "acme-copy.fbk", "--to", "acme-"}).join('|').toStdString(),
              "acme-copy.fbk");
    // --scratch names a folder.
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("acme-scratch")));
    EXPECT_EQ(
        complete({"--backup", "Beta", "--verify", "--scratch", "acme-"}).join('|').toStdString(),
        "acme-scratch");
}

}  // namespace
}  // namespace nrv::test
