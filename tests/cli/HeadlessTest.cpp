// The program run without its window, as a nightly job runs it: a copy of
// the real program in a folder of its own with an nrvconfig.cfg beside it,
// no display, and the embedded engine on real databases.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "FbFixture.h"
#include "FbServer.h"
#include "ProgramFolder.h"
#include "ScopedEnv.h"
#include "SharedFolder.h"
#include "TcpRelay.h"
#include "WinePrefixFixture.h"
#include "cli/DatedBackups.h"
#include "cli/Headless.h"
#include "common/RunContext.h"
#include "common/Termination.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/Container.h"
#include "firebird/Credentials.h"
#include "firebird/FbAttachment.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/RunFiles.h"

namespace nrv::test {
namespace {

// Secrets the configuration and the settings hold; no output may show one.
const QString kSettingsPassword = QStringLiteral("Settings-Secret-5511");
const QString kAlternatePassword = QStringLiteral("Alternate-Secret-2208");
const QString kCompanyPassword = QStringLiteral("Company-Secret-9034");
const QString kConnectionKey = QStringLiteral("Key-Secret-4417");

struct Company {
    Company(QString n, QString p, QString h = {}, bool r = false)
        : name(std::move(n)), path(std::move(p)), host(std::move(h)), remote(r) {}
    QString name;
    QString path;
    QString host;
    bool remote;
};

struct Outcome {
    int exit = -1;
    QString out;
    QString err;
};

// Runs a Firebird tool. gbak 3.0 sometimes dies in its engine's clean-up at
// exit after its work is done; the caller checks the work itself.
void runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    if (p.exitStatus() == QProcess::NormalExit) {
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
}

// Makes the data page of a user table unreadable to the engine: its record
// count and line index become nonsense, as a torn write would leave them.
void damageUserDataPage(const QString& database) {
    QFile f(database);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    const int pageSize = uchar(bytes[16]) | (uchar(bytes[17]) << 8);
    ASSERT_GE(pageSize, 1024);
    for (qsizetype page = 1; (page + 1) * pageSize <= bytes.size(); ++page) {
        const qsizetype at = page * pageSize;
        const int relation = uchar(bytes[at + 20]) | (uchar(bytes[at + 21]) << 8);
        // Page type 5 is a data page; relations from 128 on are the user's.
        if (bytes[at] == 5 && relation >= 128) {
            ASSERT_TRUE(f.seek(at + 22));
            ASSERT_EQ(f.write(QByteArray(120, '\xff')), 120);
            return;
        }
    }
    FAIL() << "no data page of a user table in " << database.toStdString();
}

// The backups of a database file named by the current form, in order.
QStringList datedBackups(const QString& folder, const QString& databaseFileName) {
    const QRegularExpression dated(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(databaseFileName) + "\\.[0-9]{8}-[0-9]{6}\\.fbk"));
    return QDir(folder).entryList(QDir::Files, QDir::Name).filter(dated);
}

bool startsAsZstd(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x28\xb5\x2f\xfd", 4);
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// The working files of runs (and their locks) in a folder.
QStringList workFilesIn(const QString& folder) {
    static const QRegularExpression working(QStringLiteral("\\.nrv-[a-z0-9]{12}\\."));
    return QDir(folder)
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .filter(working);
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(data_.valid());
        program_ = copyProgram(QStringLiteral(NRV_PROGRAM_FILE), folder_.path());
        ASSERT_FALSE(program_.isEmpty());
    }

    void TearDown() override {
        for (const QString& secret :
             {kSettingsPassword, kAlternatePassword, kCompanyPassword, kConnectionKey})
            EXPECT_FALSE(output_.contains(secret)) << "a secret was printed:\n"
                                                   << output_.toStdString();
        // The configuration is only read, never written.
        if (!cfg_.isNull()) {
            EXPECT_EQ(readAll(cfgPath()), cfg_);
        }
    }

    QString cfgPath() const { return folder_.filePath(QStringLiteral("nrvconfig.cfg")); }
    QString data(const QString& name) const { return data_.path(name); }

    // useAlternate: the alternate database user is switched on (the embedded
    // engine takes its name, and its password must never show); off, the
    // administrator's password comes from the settings.
    void writeConfig(const QList<Company>& list, bool useAlternate = true) {
        MemTable companies;
        companies.setFieldDefs(ClientConfig::companiesLayout());
        companies.open();
        for (const Company& c : list) {
            companies.append();
            companies.setValue(field::CompanyName, c.name);
            companies.setValue(field::ComputerName, c.host);
            companies.setValue(field::DatabasePath, c.path);
            companies.setValue(field::RemoteDatabase, c.remote);
            companies.setValue(field::DBUser, QStringLiteral("CLIENT"));
            companies.setValue(field::DBPass, kCompanyPassword);
            companies.setValue(field::ConnectionKey1, kConnectionKey);
            companies.post();
        }
        MemTable firebird;
        makeFirebirdTable(firebird, useAlternate, kUser, kAlternatePassword);

        writeConfigFile(cfgPath(), {{QString::fromLatin1(ClientConfig::kCompaniesKey), &companies},
                                    {QString::fromLatin1(ClientConfig::kFirebirdKey), &firebird}});
        cfg_ = readAll(cfgPath());
    }

    // Runs the program with no display of any kind and the administrator's
    // password in the environment, as a timer unit would.
    // extraEnv: more of the environment; asUser: the user id to run as
    // (the test runs as root), or -1.
    Outcome run(const QStringList& args, const QString& settingsPassword = kSettingsPassword,
                const QList<QPair<QString, QString>>& extraEnv = {}, int asUser = -1) {
        QProcess p;
        start(p, args, settingsPassword, extraEnv, asUser);
        Outcome r;
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "the program did not end normally: " << args.join(' ').toStdString()
                          << "\n"
                          << p.readAllStandardError().toStdString();
            return r;
        }
        r.exit = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        output_ += r.out + r.err;
        return r;
    }

    void start(QProcess& p, const QStringList& args,
               const QString& settingsPassword = kSettingsPassword,
               const QList<QPair<QString, QString>>& extraEnv = {}, int asUser = -1) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("ISC_PASSWORD"), settingsPassword);
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        for (auto it = env_.cbegin(); it != env_.cend(); ++it) env.insert(it.key(), it.value());
        for (const auto& [name, value] : extraEnv) env.insert(name, value);
        p.setProcessEnvironment(env);
        if (asUser >= 0)
            p.setChildProcessModifier([asUser] {
                if (::setgid(static_cast<gid_t>(asUser)) != 0 ||
                    ::setuid(static_cast<uid_t>(asUser)) != 0)
                    ::_exit(126);
            });
        p.setWorkingDirectory(folder_.path());
        p.start(program_, args);
    }

    // The kill and stop trials: the company "Rows" on a database of many
    // rows, and its whole backup good.fbk. A kill -9 may catch the engine
    // inside a lock of its shared folder; the trials' runs keep a folder of
    // their own, so that no other test waits on it.
    void prepareStopTrials() {
        // A folder of this user's alone: a restore works beside its target
        // there, where the trials can see it.
        ASSERT_EQ(::chmod(QFile::encodeName(data_.path("")).constData(), 0700), 0);
        ownLockFolder_.emplace();
        ASSERT_TRUE(ownLockFolder_->isValid());
        ownLock_.emplace("FIREBIRD_LOCK", QFile::encodeName(ownLockFolder_->path()));
        const QString db = data("ROWS.FDB");
        createRowsDatabase(db, 150000);
        writeConfig({{"Rows", db}}, false);
        ASSERT_EQ(run({"--backup", "Rows", "--to", data("good.fbk")}, kPassword).exit, 0);
    }

    QStringList programFolder() const {
        return QDir(folder_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder_;
    // Where --verify restores its copy in the tests that watch it.
    QTemporaryDir scratch_;
    DbFolder data_;
    QString program_;
    QByteArray cfg_;
    QString output_;
    // Set in the program's environment besides the password.
    QMap<QString, QString> env_;
    std::optional<QTemporaryDir> ownLockFolder_;
    std::optional<ScopedEnv> ownLock_;
};

TEST_F(Headless, HelpAndVersionPrintAndLeaveNoFileBehind) {
    struct Case {
        const char* option;
        const char* expected;
    };
    const Case cases[] = {
        {"--help",
         "  norvaneconfig --backup --all [--jobs N] [--to-dir DIR] [--keep N] [--verify]\n"},
        {"-h", "  norvaneconfig --status [--to-dir DIR] [--json] [--max-age HOURS]\n"},
        {"--version", "norvaneconfig " NRV_PROGRAM_VERSION "\n"},
        {"-V", "norvaneconfig " NRV_PROGRAM_VERSION "\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run({c.option});
        EXPECT_EQ(r.exit, 0) << c.option;
        EXPECT_TRUE(r.out.contains(c.expected)) << c.option << ": " << r.out.toStdString();
        EXPECT_EQ(r.err, "") << c.option;
        EXPECT_EQ(programFolder(), QStringList{"norvaneconfig"}) << c.option;
    }
    EXPECT_EQ(run({"--version"}).out, "norvaneconfig " NRV_PROGRAM_VERSION "\n");
}

TEST_F(Headless, WrongUsageExitsTwoWithAHint) {
    writeConfig({{"Sales", data("SALES.FDB")}});
    struct Case {
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--"}, "unknown option --"},
        {{"--password=hunter2"}, "unknown option --password"},
        {{"--backup"}, "--backup needs a value"},
        {{"--backup", "Sales", "--keep"}, "--keep needs a value"},
        {{"--backup", "Sales", "--keep", "0"}, "--keep needs a whole number of at least 1"},
        {{"--backup", "Sales", "--keep", "two"}, "--keep needs a whole number of at least 1"},
        {{"--backup", "Sales", "--to", "a.fbk", "--keep", "2"}, "not with --to"},
        {{"--backup", "Sales", "--to", "a.fbk", "--to", "b.fbk"}, "--to is given twice"},
        {{"--backup", "Sales", "--mode", "check"}, "--mode does not go with --backup"},
        {{"--validate", "Sales", "--mode", "verify"}, "--mode is one of check, repair"},
        {{"--validate", "Sales", "extra"}, "unexpected argument after --validate"},
        {{"--validate", "Sales", "--verify"}, "--verify does not go with --validate"},
        {{"--backup", "Sales", "--verify", "--verify"}, "--verify is given twice"},
        {{"--backup", "Sales", "--scratch", "/var/tmp"}, "--scratch goes with --verify"},
        {{"--list", "--quiet"}, "--quiet does not go with --list"},
        {{"--restore", "a.fbk"}, "--restore needs --to"},
        {{"--list", "--all"}, "--all does not go with --list"},
        {{"--version", "--help"}, "--help does not go with --version"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.exit, 2) << what;
        EXPECT_TRUE(r.err.contains(c.says)) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Try 'norvaneconfig --help'")) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    EXPECT_FALSE(output_.contains("hunter2"));
    EXPECT_FALSE(QFileInfo::exists(data("SALES.FDB")));
}

TEST_F(Headless, ListShowsEveryCompanyTabSeparated) {
    writeConfig({{"Sales", "/srv/data/SALES.FDB"},
                 {"Accounts", "D:\\Data\\ACC.FDB", "dbserver/3051"},
                 {"Branch", "42", "remote.example:8080", true}});
    const Outcome r = run({"--list"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              "Sales\t/srv/data/SALES.FDB\tlocal\n"
              "Accounts\tdbserver/3051:D:\\Data\\ACC.FDB\tlocal\n"
              "Branch\tremote.example:8080/api?id=42\tremote\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Headless, UnknownOrAmbiguousCompanyExitsTwoNamingTheCandidates) {
    writeConfig({{"Sales", "/srv/a/SALES.FDB"},
                 {"Twin", "/srv/a/TWIN1.FDB"},
                 {"Twin", "/srv/b/TWIN2.FDB"},
                 {"Branch", "7", "remote.example:8080", true}});
    for (const char* command : {"--backup", "--validate"}) {
        {
            const Outcome r = run({command, "sales"});  // names match exactly
            EXPECT_EQ(r.exit, 2) << command;
            EXPECT_TRUE(r.err.contains("No company is named \"sales\""))
                << command << r.err.toStdString();
            for (const char* name : {"\n  Sales\t", "\n  Twin\t", "\n  Branch\t"})
                EXPECT_TRUE(r.err.contains(name)) << command << ": " << name;
        }
        {
            const Outcome r = run({command, "Twin"});
            EXPECT_EQ(r.exit, 2) << command;
            EXPECT_TRUE(r.err.contains("2 companies are named \"Twin\"")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("/srv/a/TWIN1.FDB"));
            EXPECT_TRUE(r.err.contains("/srv/b/TWIN2.FDB"));
            EXPECT_FALSE(r.err.contains("SALES.FDB"));
        }
    }
}

TEST_F(Headless, RemoteCompanyIsRefused) {
    writeConfig({{"Branch", "7", "remote.example:8080", true}});
    for (const QStringList& args :
         {QStringList{"--backup", "Branch"}, QStringList{"--validate", "Branch"},
          QStringList{"--backup", "Branch", "--keep", "3"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("\"Branch\" is a remote company")) << r.err.toStdString();
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Headless, MissingOrUnreadableConfigurationFailsNamingTheFile) {
    {
        const Outcome r = run({"--list"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(r.err.contains(cfgPath())) << r.err.toStdString();
        // Nothing is created in its place.
        EXPECT_EQ(programFolder(), QStringList{"norvaneconfig"});
    }
    const QByteArray damaged("\xef\xbb\xbfnot a container");
    ASSERT_TRUE(writeAll(cfgPath(), damaged));
    const Outcome r = run({"--backup", "Sales"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("nrvconfig.cfg")) << r.err.toStdString();
    // Said once, in one sentence.
    EXPECT_TRUE(r.err.contains("Cannot read the configuration file \"" + cfgPath() + "\": "))
        << r.err.toStdString();
    EXPECT_EQ(r.err.count("Cannot read"), 1) << r.err.toStdString();
    EXPECT_EQ(readAll(cfgPath()), damaged);
    EXPECT_EQ(programFolder(), (QStringList{"norvaneconfig", "nrvconfig.cfg"}));
}

TEST_F(Headless, BackupRestoresWithGbakToTheSameRows) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales Ltd", db}});

    const QString chosen = data("chosen.fbk");
    Outcome r = run({"--backup", "Sales Ltd", "--to", chosen});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Backup created: chosen.fbk\n");
    EXPECT_EQ(r.err, "");

    // Without --to: beside the database, with the time in the name.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    r = run({"--backup", "Sales Ltd"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList dated = datedBackups(QFileInfo(db).path(), "SALES.FDB");
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(r.out, "Backup created: " + dated[0] + "\n");
    const QDateTime stamp =
        QDateTime::fromString(dated[0].mid(10, 15), QStringLiteral("yyyyMMdd-HHmmss"));
    EXPECT_TRUE(stamp.isValid());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentDateTime());

    for (const QString& backup : {chosen, data(dated[0])}) {
        const QString restored = data(QFileInfo(backup).baseName() + "-restored.fdb");
        runTool(QStringLiteral("gbak"),
                {"-c", "-user", kUser, "-password", kPassword, backup, restored});
        EXPECT_EQ(countRows(restored, "CUSTOMERS"), 20) << backup.toStdString();
        EXPECT_EQ(countRows(restored, "ORDERS"), 20) << backup.toStdString();
    }

    // An existing file is never overwritten.
    const QByteArray before2 = readAll(chosen);
    r = run({"--backup", "Sales Ltd", "--to", chosen});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("already exists")) << r.err.toStdString();
    EXPECT_EQ(readAll(chosen), before2);
}

TEST_F(Headless, TheWindowsSidesDriveLetterPathWorksThroughTheWinePrefix) {
    WinePrefixFixture wine;
    const QString db = wine.onDriveC("NORVANE/Data/main.fdb");
    createSampleDatabase(db);
    const QString stored = "C:\\Norvane\\DATA\\MAIN.FDB";
    writeConfig({{"Main", stored}, {"Elsewhere", "Q:\\Data\\MAIN.FDB"}});

    Outcome r = run({"--validate", "Main"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("Validation Complete: main.fdb\n")) << r.out.toStdString();

    // The dated backup lands beside the database, in the folder Wine maps.
    r = run({"--backup", "Main"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList dated = datedBackups(QFileInfo(db).path(), "main.fdb");
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(r.out, "Backup created: " + dated[0] + "\n");

    // The list shows the path as stored (the configuration is only read:
    // TearDown compares its bytes).
    r = run({"--list"});
    EXPECT_TRUE(r.out.contains("Main\t" + stored + "\tlocal\n")) << r.out.toStdString();

    r = run({"--backup", "Elsewhere"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("Q:\\Data\\MAIN.FDB") && r.err.contains(wine.prefix()))
        << r.err.toStdString();
}

// Backups named as earlier versions named them still count, and are still
// removed, when no other file can claim them.
TEST_F(Headless, KeepLeavesTheNewestAndTouchesNothingElse) {
    // A name with characters that mean something in a pattern.
    const QString db = data("Sales (A+B).fdb");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}, {"Other", data("Sales (A+B)2.fdb")}});

    const QStringList old = {"Sales (A+B)-20240101-020000.fbk",
                             "Sales (A+B).fdb.20240102-020000.fbk",
                             "Sales (A+B)-20240103-020000.fbk"};
    const QStringList unrelated = {
        "Sales (A+B).fbk",                       // a backup made from the window
        "Sales (A+B)2-20230101-020000.fbk",      // the other company's
        "Sales (A+B)2.fdb.20230101-020000.fbk",  // the other company's
        "sales (a+b)-20230101-020000.fbk",       // another name, by case
        "Sales (A+B)-20230101-020000.fbk.part",
        "Sales (A+B)-2023-01-01.fbk",
        "Sales (A+B)-20230231-020000.fbk",  // no such day
        "notes.txt",
    };
    QMap<QString, QByteArray> planted;
    for (const QString& name : old + unrelated) {
        planted[name] = name.toUtf8();
        ASSERT_TRUE(writeAll(data(name), planted[name]));
    }

    const Outcome r = run({"--backup", "Sales", "--keep", "2"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    const QStringList dated = datedBackups(QFileInfo(db).path(), "Sales (A+B).fdb");
    ASSERT_EQ(dated.size(), 1) << dated.join(", ").toStdString();
    EXPECT_GT(QFileInfo(data(dated[0])).size(), 0);
    EXPECT_EQ(r.out, "Backup created: " + dated[0] + "\nRemoved old backup: " + data(old[0]) +
                         "\nRemoved old backup: " + data(old[1]) + "\n");
    EXPECT_FALSE(QFileInfo::exists(data(old[0])));
    EXPECT_FALSE(QFileInfo::exists(data(old[1])));
    EXPECT_EQ(readAll(data(old[2])), planted[old[2]]);  // the newest before the new one

    for (const QString& name : unrelated)
        EXPECT_EQ(readAll(data(name)), planted[name]) << name.toStdString();
    EXPECT_EQ(countRows(db, "CUSTOMERS"), 20);
}

// ACME.FDB and ACME.GDB in one folder: each company's --keep counts and
// removes only its own backups. The backup just made is never removed, and a
// backup dated in the future neither counts nor goes.
TEST_F(Headless, KeepCountsOnlyThisDatabasesBackupsAndNeverOneFromTheFuture) {
    const QString live = data("ACME.FDB");
    const QString test = data("ACME.GDB");
    createSampleDatabase(live);
    createSampleDatabase(test);
    writeConfig({{"Acme Live", live}, {"Acme Test", test}});

    const QString future = "ACME.FDB.20991231-235959.fbk";
    const QStringList kept = {
        future,
        "ACME.GDB.20240101-020000.fbk",  // the test company's
        "ACME.GDB.20240102-020000.fbk",
        // An earlier version's name, which either company's backup may carry.
        "ACME-20240101-020000.fbk",
    };
    const QString oldLive = "ACME.FDB.20240101-020000.fbk";
    for (const QString& name : kept + QStringList{oldLive})
        ASSERT_TRUE(writeAll(data(name), name.toUtf8()));

    for (int night = 0; night < 2; ++night) {
        const Outcome r = run({"--backup", "Acme Live", "--keep", "1"});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        const QStringList dated = datedBackups(data_.path(""), "ACME.FDB");
        // The one just made and the future one, nothing else of the company.
        ASSERT_EQ(dated.size(), 2) << dated.join(", ").toStdString();
        EXPECT_EQ(dated[1], future);
        EXPECT_TRUE(r.out.startsWith("Backup created: " + dated[0] + "\n")) << r.out.toStdString();
        EXPECT_GT(QFileInfo(data(dated[0])).size(), 0);
        EXPECT_TRUE(r.err.contains("A backup dated in the future is neither counted nor removed: " +
                                   data(future)))
            << r.err.toStdString();
        EXPECT_TRUE(
            r.err.contains("ACME.GDB in the same folder has the same name before its "
                           "extension, so the backups named ACME-YYYYMMDD-HHMMSS.fbk may "
                           "be its own; they are left alone"))
            << r.err.toStdString();
        for (const QString& name : kept)
            EXPECT_EQ(readAll(data(name)), name.toUtf8()) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(data(oldLive)));
        // Backups are made a second apart at least, or the second night's
        // name would be the first night's.
        if (night == 0) QThread::sleep(1);
    }
    EXPECT_EQ(countRows(live, "CUSTOMERS"), 20);
}

// A folder shared by a group: whatever its other users leave under a
// backup's name (an empty file, links, a pipe, a folder, a file of their
// own, a backup with a mark copied from another) neither counts toward
// --keep nor goes; with --verify only backups that their marks vouch for
// count. Three good backups stay safe from what is planted after them.
TEST_F(Headless, KeepCountsOnlyVerifiedBackupsOfItsOwnUser) {
    NRV_REQUIRE_ROOT("to plant another user's file");
    const QString db = data("ACME.FDB");
    createSampleDatabase(db);
    writeConfig({{"Acme", db}});
    const QStringList good = {"ACME.FDB.20240101-020000.fbk", "ACME.FDB.20240102-020000.fbk",
                              "ACME.FDB.20240103-020000.fbk"};
    for (const QString& name : good) {
        ASSERT_TRUE(writeAll(data(name), name.toUtf8()));
        ASSERT_EQ(markVerified(data(name)), "");
    }
    const QString unverified = "ACME.FDB.20240102-120000.fbk";
    ASSERT_TRUE(writeAll(data(unverified), "never verified"));
    const QString forged = "ACME.FDB.20240103-120000.fbk";
    ASSERT_TRUE(writeAll(data(forged), "not what the mark vouches for"));
    ASSERT_TRUE(QFile::copy(DatedBackups::verifiedMarkFor(data(good[2])),
                            DatedBackups::verifiedMarkFor(data(forged))));
    const QString empty = "ACME.FDB.20240104-020000.fbk";
    ASSERT_TRUE(writeAll(data(empty), {}));
    const QString dangling = "ACME.FDB.20240105-020000.fbk.zst";
    ASSERT_TRUE(QFile::link(data("nowhere"), data(dangling)));
    const QString linked = "ACME.FDB.20240106-020000.fbk";
    ASSERT_TRUE(QFile::link(data(good[1]), data(linked)));
    const QString pipe = "ACME.FDB.20240107-020000.fbk";
    ASSERT_EQ(::mkfifo(QFile::encodeName(data(pipe)).constData(), 0600), 0);
    const QString folder = "ACME.FDB.20240108-020000.fbk";
    ASSERT_TRUE(QDir().mkdir(data(folder)));
    const QString foreign = "ACME.FDB.20240109-020000.fbk";
    ASSERT_TRUE(writeAll(data(foreign), "another user's"));
    ASSERT_TRUE(giveToOtherUser(data(foreign)));

    const Outcome r = run({"--backup", "Acme", "--verify", "--keep", "3"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // The new one and the two newest good ones are the three kept that
    // count; the unverified and forged ones between them stay uncounted.
    EXPECT_TRUE(r.out.endsWith("\nRemoved old backup: " + data(good[0]) + "\n"))
        << r.out.toStdString();
    EXPECT_EQ(r.out.count("Removed old backup"), 1) << r.out.toStdString();
    EXPECT_EQ(r.err,
              "A file named as a backup belongs to another user (uid 65534): it is neither "
              "counted nor removed: " +
                  data(foreign) + "\n");
    EXPECT_FALSE(QFileInfo::exists(DatedBackups::verifiedMarkFor(data(good[0]))));
    for (const QString& name : {good[1], good[2], unverified, forged, foreign})
        EXPECT_EQ(readAll(data(name)), name == good[1] || name == good[2] ? name.toUtf8()
                                       : name == unverified               ? "never verified"
                                       : name == forged ? "not what the mark vouches for"
                                                        : "another user's")
            << name.toStdString();
    EXPECT_TRUE(QFileInfo(data(empty)).isFile());
    for (const QString& name : {dangling, linked}) EXPECT_TRUE(QFileInfo(data(name)).isSymLink());
    EXPECT_TRUE(QFileInfo(data(folder)).isDir());
    EXPECT_TRUE(QFileInfo(data(pipe)).exists());

    // The new backup's mark vouches for it as it is.
    DatedBackups dated(db);
    ASSERT_EQ(dated.holdFolder(), DatedBackups::Hold::Held);
    const DatedBackups::Found found = dated.find(QDateTime::currentDateTime());
    ASSERT_FALSE(found.dated.isEmpty());
    EXPECT_FALSE(good.contains(QFileInfo(found.dated.last().path).fileName()));
    EXPECT_TRUE(dated.markMatches(found.dated.last()));
}

TEST_F(Headless, FailedBackupRemovesNothing) {
    const QString db = data("GONE.FDB");  // never created
    writeConfig({{"Gone", db}});
    const QStringList old = {"GONE-20240101-020000.fbk", "GONE-20240102-020000.fbk"};
    for (const QString& name : old) ASSERT_TRUE(writeAll(data(name), "x"));

    for (const QStringList& args : {QStringList{"--backup", "Gone", "--keep", "1"},
                                    QStringList{"--backup", "Gone", "--keep", "1", "--compress"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(r.err.contains(db)) << r.err.toStdString();
        for (const QString& name : old) EXPECT_TRUE(QFileInfo::exists(data(name)));
        // No broken backup is left behind either.
        EXPECT_EQ(QDir(data_.path("")).entryList({"GONE*"}, QDir::Files), old);
    }
}

TEST_F(Headless, ValidationModesOfAHealthyDatabase) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});
    for (const char* mode : {"check", "repair", "sweep", "Analyze"}) {
        const Outcome r = run({"--validate", "Sales", "--mode", mode});
        EXPECT_EQ(r.exit, 0) << mode << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith("Validation Complete: SALES.FDB\n")) << r.out.toStdString();
        EXPECT_EQ(r.err, "") << mode;
    }
    // Analyze reports each index as it goes.
    const Outcome r = run({"--validate", "Sales", "--mode", "analyze"});
    EXPECT_TRUE(r.out.contains("Processed index [IDX_ORDERS_CUSTOMER]\n")) << r.out.toStdString();
    EXPECT_TRUE(run({"--validate", "Sales"}).exit == 0);  // check by default
}

TEST_F(Headless, ValidationOfADamagedDatabaseFailsWithTheEnginesMessage) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    damageUserDataPage(db);
    writeConfig({{"Sales", db}});

    const Outcome r = run({"--validate", "Sales"});
    EXPECT_EQ(r.exit, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("validation errors")) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("Validation Complete")) << r.out.toStdString();
}

TEST_F(Headless, RestoreMakesANewDatabaseAndRefusesAnExistingOne) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});
    const QString backup = data("SALES.fbk");
    ASSERT_EQ(run({"--backup", "Sales", "--to", backup}).exit, 0);

    const QString existing = data("EXISTING.FDB");
    ASSERT_TRUE(writeAll(existing, "keep me"));
    Outcome r = run({"--restore", backup, "--to", existing});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, QString::fromLatin1(kDatabaseExistsRefusal) + "\n");
    EXPECT_EQ(readAll(existing), "keep me");

    r = run({"--restore", data("MISSING.fbk"), "--to", data("NEW.FDB")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("MISSING.fbk")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data("NEW.FDB")));

    r = run({"--restore", backup, "--to", data("NEW.FDB")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Database has been restored: SALES.fbk into " + data("NEW.FDB") + "\n");
    EXPECT_EQ(countRows(data("NEW.FDB"), "CUSTOMERS"), 20);
}

// A backup cut short (a copy that ended early) fails to restore with the
// engine's words and the file named, and nothing waits for an answer on the
// standard input, which stays open here; no partial database is left. A
// whole owner-only backup restores into a database no wider than itself.
TEST_F(Headless, ACutBackupFailsWithoutAskingAndTheRestoreIsNoWiderThanItsBackup) {
    const QString db = data("BIG.FDB");
    createRowsDatabase(db, 30000);
    writeConfig({{"Big", db}});
    const QString backup = data("BIG.fbk");
    ASSERT_EQ(run({"--backup", "Big", "--to", backup}).exit, 0);
    ASSERT_EQ(modeOf(backup), 0600u);
    const QByteArray bytes = readAll(backup);
    const QString cut = data("cut.fbk");
    ASSERT_TRUE(writeAll(cut, bytes.left(bytes.size() / 2)));
    const QStringList before =
        QDir(data("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    Outcome r = run({"--restore", cut, "--to", data("CUT.FDB")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.startsWith("The backup file cut.fbk is incomplete or damaged: "))
        << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("restored")) << r.out.toStdString();
    EXPECT_EQ(QDir(data("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              before);

    r = run({"--restore", backup, "--to", data("WHOLE.FDB")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(modeOf(data("WHOLE.FDB")), 0600u);
    EXPECT_EQ(countRows(data("WHOLE.FDB"), "A"), 30000);
}

// A database in read-only mode whose file is read-only to its owner: the
// engine opens the new backup again by its own name while it writes, so the
// owner may write it until it is complete, and only then is it narrowed to
// the database's mode.
TEST_F(Headless, ABackupOfAnOwnerReadOnlyDatabaseIsNarrowedWhenComplete) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    constexpr int kNobody = 65534;
    const QString db = data("RO.FDB");
    createSampleDatabase(db);
    runTool(QStringLiteral("gfix"),
            {"-user", kUser, "-password", kPassword, "-mode", "read_only", db});
    ASSERT_EQ(::chown(QFile::encodeName(db).constData(), kNobody, kNobody), 0);
    ASSERT_TRUE(QFile::setPermissions(db, QFileDevice::ReadOwner));
    writeConfig({{"RO", db}});
    ASSERT_TRUE(QFile::setPermissions(folder_.path(), QFile::permissions(folder_.path()) |
                                                          QFileDevice::ReadOther |
                                                          QFileDevice::ExeOther));
    ASSERT_TRUE(
        QFile::setPermissions(cfgPath(), QFile::permissions(cfgPath()) | QFileDevice::ReadOther));

    const QString backup = data("RO.fbk");
    const Outcome r = run({"--backup", "RO", "--to", backup}, kSettingsPassword, {}, kNobody);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(modeOf(backup), 0400u);
    EXPECT_EQ(QFileInfo(backup).ownerId(), static_cast<uint>(kNobody));
    runTool(QStringLiteral("gbak"),
            {"-c", "-user", kUser, "-password", kPassword, backup, data("BACK.FDB")});
    EXPECT_EQ(countRows(data("BACK.FDB"), "CUSTOMERS"), 20);
}

// The embedded route hands the engine a name that only this process can
// resolve (its own descriptor). A client configured to reach every database
// through a server (here: a port where nothing but a closing listener
// waits) must still back up in this process, never hand that name on.
TEST_F(Headless, TheEmbeddedRoutesDescriptorNameNeverLeavesTheProcess) {
    const QDir installed(QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0"));
    ASSERT_TRUE(installed.exists());
    QTemporaryDir root;
    for (const QString& name :
         installed.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (name == "firebird.conf") continue;
        ASSERT_TRUE(QFile::link(installed.filePath(name), root.filePath(name)));
    }
    TcpRelay nowhere(1);  // accepts, and closes: nothing listens on port 1
    ASSERT_TRUE(writeAll(root.filePath("firebird.conf"),
                         QStringLiteral("Providers = Loopback\nRemoteServicePort = %1\n")
                             .arg(nowhere.port())
                             .toUtf8()));
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});

    const QString backup = data("SALES.fbk");
    const Outcome r =
        run({"--backup", "Sales", "--to", backup}, kSettingsPassword, {{"FIREBIRD", root.path()}});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    runTool(QStringLiteral("gbak"),
            {"-c", "-user", kUser, "-password", kPassword, backup, data("BACK.FDB")});
    EXPECT_EQ(countRows(data("BACK.FDB"), "CUSTOMERS"), 20);
}

// The Firebird server on 127.0.0.1 that the test script starts; the test is
// skipped where there is none.
class HeadlessServer : public Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        const FbServer server;
        NRV_REQUIRE_FB_SERVER(server, "to test against");
        host_ = server.host;
        password_ = server.password;
        db_ = data("SALES.FDB");
        createSampleDatabase(db_, host_ + ":", password_);
    }

    // The server named as a shared company list names it: by this
    // machine's network name (which resolves to the loopback address the
    // server listens on), with the port if the test's host gives one.
    QString machineNamedHost() const {
        const qsizetype slash = host_.indexOf('/');
        return QSysInfo::machineHostName() + (slash < 0 ? QString() : host_.mid(slash));
    }

    QString host_;
    QString password_;
    QString db_;
};

// A company on the Firebird server of this computer: the server sends the
// backup, and the dated backups beside the database can still be counted
// and removed here.
// A stop (SIGTERM from the service manager, SIGINT at the terminal, SIGHUP
// of a closed terminal) while the server is silent stops the run's work at
// once: its message comes from the stopped work, and no partial backup is
// left.
TEST_F(HeadlessServer, ASignalStopsAWaitOnASilentServer) {
    const QString big = data("BIG.FDB");
    createRowsDatabase(big, 60000);
    QFile::setPermissions(
        big, QFile::permissions(big) | QFileDevice::ReadOther | QFileDevice::WriteOther);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TcpRelay relay;
        relay.stallAfter(100000);
        writeConfig({{"Big", big, relay.host()}}, false);
        const QString file = data("stopped.fbk");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_PASSWORD"), password_);
        p.setProcessEnvironment(env);
        p.start(program_, {"--backup", "Big", "--to", file});
        ASSERT_TRUE(p.waitForStarted());
        while (relay.toClient() < 100000 && p.state() == QProcess::Running) QThread::msleep(50);
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(err.contains("asked to stop while the server " + relay.host()))
            << err.toStdString();
        EXPECT_FALSE(nameTaken(file));
    }
}

TEST_F(HeadlessServer, CompanyOnTheServerOfThisComputer) {
    writeConfig({{"Sales", db_, host_}}, false);
    const QStringList old = {"SALES-20240101-020000.fbk", "SALES.FDB.20240102-020000.fbk"};
    for (const QString& name : old) ASSERT_TRUE(writeAll(data(name), "x"));

    Outcome r = run({"--backup", "Sales", "--keep", "1"}, password_);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList dated = datedBackups(QFileInfo(db_).path(), "SALES.FDB");
    ASSERT_EQ(dated.size(), 1);
    EXPECT_FALSE(old.contains(dated[0]));
    EXPECT_GT(QFileInfo(data(dated[0])).size(), 0);
    for (const QString& name : old) EXPECT_FALSE(QFileInfo::exists(data(name)));

    r = run({"--validate", "Sales"}, password_);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // The server's refusal of a wrong password is its message, and shows no password.
    r = run({"--validate", "Sales"}, kSettingsPassword);
    EXPECT_EQ(r.exit, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_FALSE(output_.contains(password_));
}

// A shared company list names the server by its network name: that is this
// computer too, and its nightly backup is made and pruned.
TEST_F(HeadlessServer, KeepOnAServerNamedByThisMachinesName) {
    writeConfig({{"Sales", db_, machineNamedHost()}}, false);
    const QStringList old = {"SALES.FDB.20240101-020000.fbk", "SALES.FDB.20240102-020000.fbk"};
    for (const QString& name : old) ASSERT_TRUE(writeAll(data(name), "x"));

    const Outcome r = run({"--backup", "Sales", "--keep", "2"}, password_);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    const QStringList dated = datedBackups(QFileInfo(db_).path(), "SALES.FDB");
    ASSERT_EQ(dated.size(), 2) << dated.join(", ").toStdString();
    EXPECT_EQ(dated[0], old[1]);
    EXPECT_GT(QFileInfo(data(dated[1])).size(), 0);
    EXPECT_TRUE(r.out.endsWith("Removed old backup: " + data(old[0]) + "\n"))
        << r.out.toStdString();
}

// --to names a file on this computer, whatever the server: it is written
// here, never over an existing file.
TEST_F(HeadlessServer, ToNeverOverwritesWhateverTheHost) {
    writeConfig({{"Sales", db_, machineNamedHost()}, {"Loopback", db_, host_}}, false);
    const QString existing = data("last-week.fbk");
    ASSERT_TRUE(writeAll(existing, "last week's backup"));
    // Writable by the server's account too, as its own backups are.
    ASSERT_TRUE(QFile::setPermissions(
        existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    for (const char* company : {"Sales", "Loopback"}) {
        const Outcome r = run({"--backup", company, "--to", existing}, password_);
        EXPECT_EQ(r.exit, 1) << company;
        EXPECT_EQ(r.err, "The backup file " + existing + " already exists; it is not overwritten\n")
            << company;
        EXPECT_EQ(readAll(existing), "last week's backup") << company;
    }

    const QString fresh = data("fresh.fbk");
    const Outcome r = run({"--backup", "Sales", "--to", fresh}, password_);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Backup created: fresh.fbk\n");
    EXPECT_EQ(modeOf(fresh), 0600u);
    const QString restored = data("FRESH.FDB");
    runTool(QStringLiteral("gbak"),
            {"-c", "-user", kUser, "-password", kPassword, fresh, restored});
    EXPECT_EQ(countRows(restored, "ORDERS"), 20);
}

// Runs the program's work in this process, where a test can make the
// server on 127.0.0.1 count as another computer.
Outcome runInProcess(const QStringList& args, const QString& programDir,
                     const std::function<bool(const QString&)>& isThisComputer,
                     const std::function<bool(std::FILE*)>& isTerminal = {},
                     const std::function<void(const QString&)>& afterBackup = {},
                     const QString& program = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome r;
    if (!out || !err) {
        ADD_FAILURE() << "no temporary file for the output";
        return r;
    }
    r.exit = static_cast<int>(runHeadless(
        args, programDir, {isThisComputer, out, err, isTerminal, afterBackup, program, {}}));
    for (auto [stream, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
        std::rewind(stream);
        QByteArray bytes;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        std::fclose(stream);
        *text = QString::fromUtf8(bytes);
    }
    return r;
}

// A server on another computer: the backup is made beside the database
// there, --keep removes nothing and says so, and --to still never
// overwrites, the backup coming here.
TEST_F(HeadlessServer, ServerOnAnotherComputer) {
    writeConfig({{"Sales", db_, host_}}, false);
    const ScopedEnv password("ISC_PASSWORD", password_.toUtf8());
    const auto elsewhere = [](const QString&) { return false; };
    const QStringList old = {"SALES.FDB.20240101-020000.fbk", "SALES-20240102-020000.fbk"};
    for (const QString& name : old) ASSERT_TRUE(writeAll(data(name), "x"));

    Outcome r = runInProcess({"--backup", "Sales", "--keep", "1"}, folder_.path(), elsewhere);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList dated = datedBackups(QFileInfo(db_).path(), "SALES.FDB");
    ASSERT_EQ(dated.size(), 2) << dated.join(", ").toStdString();
    EXPECT_EQ(r.out, "Backup created: " + dated[1] + "\n");
    EXPECT_EQ(r.err,
              "Old backups were not removed (--keep): the database's folder is on the "
              "server " +
                  host_ + ", not on this computer\n");
    for (const QString& name : old) EXPECT_EQ(readAll(data(name)), "x") << name.toStdString();

    const QString existing = data("last-week.fbk");
    ASSERT_TRUE(writeAll(existing, "last week's backup"));
    r = runInProcess({"--backup", "Sales", "--to", existing}, folder_.path(), elsewhere);
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("already exists")) << r.err.toStdString();
    EXPECT_EQ(readAll(existing), "last week's backup");

    const QString fresh = data("fresh.fbk");
    r = runInProcess({"--backup", "Sales", "--to", fresh}, folder_.path(), elsewhere);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(modeOf(fresh), 0600u);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());  // written here, not by the server's account
}

// Through a server the backup comes here compressed, into the company's
// folder under --to-dir; the window's restore through the server of this
// computer takes it as it is; and where the backup would be written by a
// server on another computer, --compress says what to give instead.
TEST_F(HeadlessServer, CompressedThroughTheServer) {
    writeConfig({{"Sales", db_, host_}}, false);
    const ScopedEnv password("ISC_PASSWORD", password_.toUtf8());
    const auto elsewhere = [](const QString&) { return false; };
    const QString dir = data("backups");
    ASSERT_TRUE(QDir().mkpath(dir));
    Outcome r = runInProcess({"--backup", "Sales", "--to-dir", dir, "--compress", "--keep", "1"},
                             folder_.path(), elsewhere);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    const QStringList files = QDir(dir + "/Sales").entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString backup = dir + "/Sales/" + files[0];
    EXPECT_EQ(r.out, "Backup created: " + files[0] + "\n");
    EXPECT_TRUE(files[0].endsWith(".fbk.zst"));
    EXPECT_TRUE(startsAsZstd(backup));
    EXPECT_EQ(modeOf(backup), 0600u);

    Credentials credentials(nullptr, [this] { return password_; });
    const QString restored = data("RESTORED.FDB");
    const MaintenanceResult m = restoreDb(RunContext(), credentials, host_, backup, restored);
    ASSERT_TRUE(m.ok) << m.text.toStdString();
    EXPECT_EQ(m.text, "Database has been restored: " + files[0] + " into " + restored);
    FbAttachment att;
    att.attach(host_ + ":" + restored, kUser, password_);
    EXPECT_EQ(att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM ORDERS"))
                  .value(0, QStringLiteral("N"))
                  .toInt(),
              20);
    att.detach();

    r = runInProcess({"--backup", "Sales", "--compress"}, folder_.path(), elsewhere);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "--compress needs the backup on this computer: the database's server " +
                         host_ + " is another computer; give --to FILE or --to-dir DIR\n");
}

// A company's run that dies (killed, as the out-of-memory killer or an
// administrator's kill would) cuts nobody else's backup, and is reported.
TEST_F(Headless, ACompanysRunThatDiesCutsNoOtherBackup) {
    const QString acme = data("ACME.FDB");
    const QString beta = data("BETA.FDB");
    createSampleDatabase(acme);
    createSampleDatabase(beta);
    writeConfig({{"Acme", acme}, {"Doomed", data("DOOMED.FDB")}, {"Beta", beta}});
    // Runs the program for each company, but the Doomed company's run is
    // killed before it does anything.
    const QString wrapper = folder_.filePath("run-company.sh");
    ASSERT_TRUE(writeAll(wrapper,
                         "#!/bin/sh\n"
                         "[ \"$1\" = --backup=Doomed ] && kill -KILL $$\n"
                         "exec '" +
                             program_.toUtf8() + "' \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const ScopedEnv password("ISC_PASSWORD", kSettingsPassword.toUtf8());
    const auto here = [](const QString&) { return true; };
    const Outcome r =
        runInProcess({"--backup", "--all", "--jobs", "3"}, folder_.path(), here, {}, {}, wrapper);
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.startsWith("Doomed: its run ended abnormally (")) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.endsWith("\n2 companies backed up, 1 failed: Doomed (its run ended "
                       "abnormally (" +
                       r.err.section('(', 1, 1).section(')', 0, 0) + "))\n"))
        << r.err.toStdString();
    for (const char* name : {"ACME.FDB", "BETA.FDB"}) {
        const QStringList dated = datedBackups(data_.path(""), name);
        ASSERT_EQ(dated.size(), 1) << name;
        EXPECT_TRUE(r.out.contains(": Backup created: " + dated[0] + "\n")) << r.out.toStdString();
    }
}

// A planted link, dangling or not, is never followed: a program running as
// root would otherwise create or fill the file it points to. And a backup
// is private, as private as the database file at least.
TEST_F(Headless, NoLinkIsFollowedAndBackupsArePrivate) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});
    const QString backup = data("SALES.fbk");
    ASSERT_EQ(run({"--backup", "Sales", "--to", backup}).exit, 0);

    const QString target = data("target");
    const QString kept = data("kept.txt");
    ASSERT_TRUE(writeAll(kept, "keep me"));
    ASSERT_TRUE(QFile::link(target, data("dangling")));
    ASSERT_TRUE(QFile::link(kept, data("to-kept")));
    for (const char* link : {"dangling", "to-kept"}) {
        Outcome r = run({"--backup", "Sales", "--to", data(link)});
        EXPECT_EQ(r.exit, 1) << link;
        EXPECT_EQ(r.err,
                  "The backup file " + data(link) + " already exists; it is not overwritten\n")
            << link;
        r = run({"--restore", backup, "--to", data(link)});
        EXPECT_EQ(r.exit, 1) << link;
        EXPECT_EQ(r.err, QString::fromLatin1(kDatabaseExistsRefusal) + "\n") << link;
        EXPECT_FALSE(QFileInfo::exists(target)) << link;
        EXPECT_EQ(readAll(kept), "keep me") << link;
    }

    // Owner only, whatever the database file allows its group and others.
    const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions modes[] = {
        rw | QFileDevice::ReadGroup | QFileDevice::WriteGroup,
        rw | QFileDevice::ReadGroup | QFileDevice::ReadOther,
    };
    int n = 0;
    for (QFileDevice::Permissions mode : modes) {
        ASSERT_TRUE(QFile::setPermissions(db, mode));
        const QString to = data(QStringLiteral("private-%1.fbk").arg(++n));
        const Outcome r = run({"--backup", "Sales", "--to", to});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_EQ(modeOf(to), 0600u) << n;
    }
    const Outcome r = run({"--backup", "Sales"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList dated = datedBackups(data_.path(""), "SALES.FDB");
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(modeOf(data(dated[0])), 0600u);
}

TEST_F(Headless, RunsWithoutAnyDisplay) {
    writeConfig({{"Sales", data("SALES.FDB")}});
    const Outcome r = run({"--list"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Sales\t" + data("SALES.FDB") + "\tlocal\n");

    // The same environment really has no display: the window cannot start.
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    window.setProcessEnvironment(env);
    window.start(program_, {});
    const bool ended = window.waitForFinished(60000);
    if (!ended) window.kill();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0);
}

// --verify proves the new backup restores before --keep prunes; --quiet
// leaves only errors; neither leaves a copy behind.
TEST_F(Headless, VerifiedBackupIsProvedBeforeOldOnesGo) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});
    const QString old = "SALES.FDB.20240101-020000.fbk";
    ASSERT_TRUE(writeAll(data(old), "x"));

    Outcome r = run({"--backup", "Sales", "--verify", "--keep", "1"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");  // not a terminal: no progress line
    QStringList dated = datedBackups(data_.path(""), "SALES.FDB");
    ASSERT_EQ(dated.size(), 1) << dated.join(", ").toStdString();
    EXPECT_EQ(r.out, "Backup created: " + dated[0] + "\nBackup verified: " + dated[0] +
                         " (restored into a temporary copy, full validation without errors, 2 "
                         "tables with 40 rows, each as many as the backup reported)\n"
                         "Removed old backup: " +
                         data(old) + "\n");
    QThread::sleep(1);  // the next backup's name is a second later

    r = run({"--backup", "Sales", "--verify", "--keep", "1", "--quiet"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    dated = datedBackups(data_.path(""), "SALES.FDB");
    EXPECT_EQ(dated.size(), 1) << dated.join(", ").toStdString();
    EXPECT_EQ(QDir(data_.path("")).entryList({"*verify*"}, QDir::Files | QDir::Hidden),
              QStringList());

    // A failure is still told when quiet.
    writeConfig({{"Sales", db}, {"Gone", data("GONE.FDB")}});
    r = run({"--backup", "Gone", "--verify", "--quiet"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.contains("GONE.FDB")) << r.err.toStdString();
}

// A backup damaged after it was written (bytes overwritten in its middle)
// is not verified: exit status 1, it is removed, and --keep removes nothing.
TEST_F(Headless, DamagedBackupIsNotVerifiedAndNothingIsPruned) {
    const QString db = data("ROWS.FDB");
    createRowsDatabase(db, 25000);
    writeConfig({{"Rows", db}}, false);
    const ScopedEnv password("ISC_PASSWORD", kPassword.toUtf8());
    const QStringList old = {"ROWS.FDB.20240101-020000.fbk", "ROWS.FDB.20240102-020000.fbk"};
    for (const QString& name : old) ASSERT_TRUE(writeAll(data(name), "x"));

    const auto damage = [](const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(f.size() / 2));
        ASSERT_EQ(f.write(QByteArray(256, '\xab')), 256);
    };
    const auto here = [](const QString&) { return true; };
    const Outcome r = runInProcess({"--backup", "Rows", "--verify", "--keep", "1"}, folder_.path(),
                                   here, {}, damage);
    EXPECT_EQ(r.exit, 1) << r.out.toStdString();
    // The backup that failed never had a backup's name, and is gone.
    EXPECT_EQ(datedBackups(data_.path(""), "ROWS.FDB"), old);
    const QRegularExpressionMatch made =
        QRegularExpression("^Backup created: (ROWS\\.FDB\\.[0-9]{8}-[0-9]{6}\\.fbk)\n")
            .match(r.out);
    ASSERT_TRUE(made.hasMatch()) << r.out.toStdString();
    const QString failed = made.captured(1);
    // Either the restore breaks off or rows are missing, as the bytes fall.
    EXPECT_TRUE(r.err.startsWith("Backup not verified: " + failed + ": it does not restore: ") ||
                r.err.startsWith("Backup not verified: " + failed + ": row counts differ: "))
        << r.err.toStdString();
    EXPECT_TRUE(
        r.err.endsWith("The backup was removed: a backup that is not verified never "
                       "keeps a backup's name\n"
                       "Old backups were not removed (--keep): the new backup is not "
                       "verified\n"))
        << r.err.toStdString();
    for (const QString& name : old) EXPECT_EQ(readAll(data(name)), "x") << name.toStdString();
    EXPECT_EQ(workFilesIn(data_.path("")), QStringList());
}

// On a terminal, standard error carries one line of progress drawn over
// itself and cleared before anything else is written; --quiet draws none.
TEST_F(Headless, ProgressLineOnlyOnATerminal) {
    const QString db = data("ROWS.FDB");
    createRowsDatabase(db, 25000);
    writeConfig({{"Rows", db}}, false);
    const ScopedEnv password("ISC_PASSWORD", kPassword.toUtf8());
    const auto here = [](const QString&) { return true; };
    const auto terminal = [](std::FILE*) { return true; };

    Outcome r =
        runInProcess({"--backup", "Rows", "--to", data("a.fbk")}, folder_.path(), here, terminal);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Backup created: a.fbk\n");
    EXPECT_TRUE(r.err.startsWith("\rBacking up   0%")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("\rBacking up 100%")) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("\r\x1b[K")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains('\n')) << r.err.toStdString();

    r = runInProcess({"--restore", data("a.fbk"), "--to", data("B.FDB"), "--quiet"}, folder_.path(),
                     here, terminal);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(countRows(data("B.FDB"), "A"), 25000);
}

// Waits until the running program has a working file of the kind in folder
// (a backup with data in it).
bool waitForWorkFile(QProcess& p, const QString& folder, const QString& kind) {
    // A restore works in a private folder named after its working file.
    const QRegularExpression re(QStringLiteral("^\\..*\\.nrv-[a-z0-9]{12}\\.") + kind +
                                "(\\.nrv-[a-z0-9]{12}\\.restoring)?$");
    if (!p.waitForStarted(30000)) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && p.state() == QProcess::Running) {
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs |
                                                             QDir::Hidden | QDir::NoDotAndDotDot))
            // A database being restored grows only as the engine's cache
            // spills: its being there is the point.
            if (re.match(f.fileName()).hasMatch() && (f.size() > 0 || f.isDir() || kind != "part"))
                return true;
        QThread::msleep(2);
    }
    return false;
}

// Where a run is stopped or killed, and what it runs.
struct StopPoint {
    const char* operation;
    const char* workKind;
    int signal;
};
QStringList stopPointArgs(const StopPoint& point, const QString& good, const QString& target,
                          const QString& scratch) {
    if (QLatin1String(point.workKind) == QLatin1String("restore"))
        return {"--restore", good, "--to", target};
    return {"--backup", "Rows", "--verify", "--keep", "2", "--scratch", scratch};
}

// The program killed (kill -9) at points of its work: no final name stands
// for a partial backup or database, and the next run in the folder removes
// what was left, names it, and ends with a complete result.
TEST_F(Headless, KilledAtAnyPointNothingPartialKeepsAFinalName) {
    ASSERT_NO_FATAL_FAILURE(prepareStopTrials());
    const QString good = data("good.fbk");
    const QString target = data("R.FDB");
    const StopPoint points[] = {
        {"backup being written", "part", SIGKILL},
        {"backup being verified", "verify", SIGKILL},
        {"database being restored", "restore", SIGKILL},
    };
    for (const StopPoint& point : points) {
        const QStringList args = stopPointArgs(point, good, target, scratch_.path());
        // The verification's copy is in the scratch folder, never beside
        // the backup.
        const QString watched = QLatin1String(point.workKind) == QLatin1String("verify")
                                    ? scratch_.path()
                                    : data_.path("");
        QProcess p;
        start(p, args, kPassword);
        ASSERT_TRUE(waitForWorkFile(p, watched, point.workKind)) << point.operation;
        ::kill(static_cast<pid_t>(p.processId()), point.signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_TRUE(datedBackups(data_.path(""), "ROWS.FDB").isEmpty()) << point.operation;
        EXPECT_FALSE(nameTaken(target)) << point.operation;
        const QStringList left = workFilesIn(data_.path(""));
        EXPECT_FALSE(left.isEmpty()) << point.operation;

        QStringList leftInScratch;
        for (const QString& name : workFilesIn(scratch_.path()))
            leftInScratch << scratch_.filePath(name);
        EXPECT_EQ(leftInScratch.isEmpty(), QLatin1String(point.workKind) != QLatin1String("verify"))
            << point.operation;

        const Outcome next = run(args, kPassword);
        ASSERT_EQ(next.exit, 0) << point.operation << ": " << next.err.toStdString();
        // Each file is named, the verification's copy too, and each of the
        // run's locks.
        QStringList paths;
        for (const QString& name : left) paths << data(name);
        EXPECT_FALSE(paths.filter(".lock").isEmpty()) << point.operation;
        for (const QString& path : paths + leftInScratch)
            EXPECT_TRUE(next.out.contains("Removed what an ended run left: " + path + "\n"))
                << point.operation << ": " << path.toStdString() << "\n"
                << next.out.toStdString();
        EXPECT_EQ(workFilesIn(data_.path("")), QStringList()) << point.operation;
        EXPECT_EQ(workFilesIn(scratch_.path()), QStringList()) << point.operation;
        if (QLatin1String(point.workKind) == QLatin1String("restore")) {
            EXPECT_EQ(countRows(target, "A"), 150000);
            ASSERT_TRUE(QFile::remove(target));
        } else {
            const QStringList dated = datedBackups(data_.path(""), "ROWS.FDB");
            ASSERT_EQ(dated.size(), 1) << point.operation;
            EXPECT_TRUE(next.out.contains("Backup verified: " + dated[0]))
                << next.out.toStdString();
            ASSERT_TRUE(QFile::remove(data(dated[0])));
        }
    }
}

// SIGTERM, SIGINT or SIGHUP stop a run: it says so, leaves none of its
// working files, and ends with 128 + the signal's number.
TEST_F(Headless, AStoppedRunSaysSoAndLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(prepareStopTrials());
    const QString good = data("good.fbk");
    const QString target = data("R.FDB");
    struct Case {
        StopPoint point;
        const char* said;
    };
    const Case cases[] = {
        {{"backup being written", "part", SIGTERM}, "Stopped by SIGTERM\n"},
        {{"backup being verified", "verify", SIGINT}, "Stopped by SIGINT\n"},
        {{"database being restored", "restore", SIGHUP}, "Stopped by SIGHUP\n"},
    };
    for (const Case& c : cases) {
        QProcess p;
        start(p, stopPointArgs(c.point, good, target, scratch_.path()), kPassword);
        const QString watched = QLatin1String(c.point.workKind) == QLatin1String("verify")
                                    ? scratch_.path()
                                    : data_.path("");
        ASSERT_TRUE(waitForWorkFile(p, watched, c.point.workKind)) << c.point.operation;
        ::kill(static_cast<pid_t>(p.processId()), c.point.signal);
        ASSERT_TRUE(p.waitForFinished(30000)) << c.point.operation;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.point.operation;
        EXPECT_EQ(p.exitCode(), 128 + c.point.signal) << c.point.operation;
        // What the stopped work says first, then the stop.
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.endsWith(c.said)) << c.point.operation << ": " << err.toStdString();
        EXPECT_EQ(workFilesIn(data_.path("")), QStringList()) << c.point.operation;
        EXPECT_EQ(workFilesIn(scratch_.path()), QStringList()) << c.point.operation;
        EXPECT_TRUE(datedBackups(data_.path(""), "ROWS.FDB").isEmpty()) << c.point.operation;
        EXPECT_FALSE(nameTaken(target)) << c.point.operation;
    }
}

// The whole installation's run stopped: the company being backed up is
// stopped with it and says so, the next one is not started, and nothing is
// left half written.
TEST_F(Headless, AStoppedNightStopsItsCompaniesAndSaysWhere) {
    const QString db = data("ROWS.FDB");
    createRowsDatabase(db, 150000);
    writeConfig({{"First", db}, {"Second", data("SECOND.FDB")}}, false);
    QProcess p;
    start(p, {"--backup", "--all", "--jobs=1", "--compress"}, kPassword);
    ASSERT_TRUE(waitForWorkFile(p, data_.path(""), "part"));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    // The company's own run says what it stopped and by which signal.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.startsWith("First: ")) << err.toStdString();
    EXPECT_TRUE(err.contains("\nFirst: Stopped by SIGTERM\n") ||
                err.startsWith("First: Stopped by SIGTERM\n"))
        << err.toStdString();
    EXPECT_TRUE(err.endsWith(
        "Second: not started: the program was told to end\n"
        "0 companies backed up, 2 failed: First (" +
        err.section("0 companies backed up, 2 failed: First (", 1).section("), Second (", 0, 0) +
        "), Second (not started: the program was told to end)\n"
        "Stopped by SIGTERM\n"))
        << err.toStdString();
    EXPECT_EQ(workFilesIn(data_.path("")), QStringList());
    EXPECT_TRUE(datedBackups(data_.path(""), "ROWS.FDB").isEmpty());
    EXPECT_EQ(QDir(data_.path("")).entryList({"*.zst"}, QDir::Files | QDir::Hidden), QStringList());
}

// One run per database: a second one fails at once, naming the first, and
// the first goes on untouched.
TEST_F(Headless, ASecondRunOnTheSameDatabaseFailsAtOnce) {
    const QString db = data("ROWS.FDB");
    createRowsDatabase(db, 100000);
    writeConfig({{"Rows", db}}, false);
    const QString old = "ROWS.FDB.20240101-020000.fbk";
    ASSERT_TRUE(writeAll(data(old), "x"));

    QProcess first;
    start(first, {"--backup", "Rows", "--verify", "--keep", "1", "--scratch", scratch_.path()},
          kPassword);
    ASSERT_TRUE(waitForWorkFile(first, scratch_.path(), "verify"));
    const QString busy = QStringLiteral("Another run is working on %1 (process %2)\n");
    for (const QStringList& args : {QStringList{"--backup", "Rows", "--keep", "1"},
                                    QStringList{"--backup", "Rows", "--to", data("b.fbk")}}) {
        const Outcome second = run(args, kPassword);
        EXPECT_EQ(second.exit, 3) << args.join(' ').toStdString();
        EXPECT_EQ(second.err, busy.arg(db).arg(first.processId()));
        EXPECT_EQ(second.out, "");
    }
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    const QStringList dated = datedBackups(data_.path(""), "ROWS.FDB");
    ASSERT_EQ(dated.size(), 1);
    EXPECT_NE(dated[0], old);
    EXPECT_FALSE(QFileInfo::exists(data("b.fbk")));

    // A restore onto a database another run holds is refused the same way.
    const QString target = data("NEW.FDB");
    const DatabaseLock::Taken held = DatabaseLock::take({}, target, target, true);
    ASSERT_TRUE(held.lock);
    const Outcome r = run({"--restore", data(dated[0]), "--to", target}, kPassword);
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, busy.arg(target).arg(::getpid()));
    EXPECT_FALSE(nameTaken(target));
}

// The old backups are looked for and removed in the folder the run opened,
// even when a link puts another folder under its name meanwhile.
TEST_F(Headless, PruningStaysInTheFolderItOpened) {
    ASSERT_TRUE(QDir(data_.path("")).mkdir("first"));
    ASSERT_TRUE(QDir(data_.path("")).mkdir("second"));
    ASSERT_TRUE(QFile::link(data("first"), data("db")));
    createSampleDatabase(data("first/SALES.FDB"));
    writeConfig({{"Sales", data("db/SALES.FDB")}});
    const ScopedEnv password("ISC_PASSWORD", kPassword.toUtf8());
    const QString old = "SALES.FDB.20240101-020000.fbk";
    for (const char* folder : {"first/", "second/"}) ASSERT_TRUE(writeAll(data(folder + old), "x"));

    const auto swap = [&](const QString&) {
        ASSERT_TRUE(QFile::remove(data("db")));
        ASSERT_TRUE(QFile::link(data("second"), data("db")));
    };
    const Outcome r = runInProcess(
        {"--backup", "Sales", "--keep", "1"}, folder_.path(), [](const QString&) { return true; },
        {}, swap);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(data("second/" + old)), "x");
    EXPECT_FALSE(QFileInfo::exists(data("first/" + old)));
    EXPECT_EQ(datedBackups(data("first"), "SALES.FDB").size(), 1);
    EXPECT_EQ(datedBackups(data("second"), "SALES.FDB"), QStringList{old});
}

// A backup stamped after the one just made was made meanwhile by another
// run (through another path to the database, or on another clock): it is
// neither counted nor removed.
TEST_F(Headless, KeepLeavesABackupMadeAfterItsOwn) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});
    const ScopedEnv password("ISC_PASSWORD", kPassword.toUtf8());
    const QString old = "SALES.FDB.20240101-020000.fbk";
    ASSERT_TRUE(writeAll(data(old), "x"));
    QString newer;
    // Once this backup is written, the other run's appears, a second later
    // at least than this one's name says.
    const auto otherRun = [&](const QString& written) {
        const QRegularExpressionMatch m =
            QRegularExpression("SALES\\.FDB\\.([0-9]{8}-[0-9]{6})\\.fbk").match(written);
        ASSERT_TRUE(m.hasMatch()) << written.toStdString();
        const QDateTime made = QDateTime::fromString(m.captured(1), "yyyyMMdd-HHmmss");
        while (QDateTime::currentDateTime().addMSecs(-1000) < made) QThread::msleep(20);
        newer = "SALES.FDB." + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".fbk";
        ASSERT_TRUE(writeAll(data(newer), "another run's"));
    };
    const Outcome r = runInProcess(
        {"--backup", "Sales", "--keep", "1"}, folder_.path(), [](const QString&) { return true; },
        {}, otherRun);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_FALSE(newer.isEmpty());
    EXPECT_EQ(readAll(data(newer)), "another run's");
    EXPECT_FALSE(QFileInfo::exists(data(old)));
    EXPECT_TRUE(r.out.contains(
        "A backup made after this one is neither counted nor removed: " + data(newer) + "\n"))
        << r.out.toStdString();
    EXPECT_EQ(datedBackups(data_.path(""), "SALES.FDB").size(), 2);
}

// A company's folder under --to-dir must be its own real folder: a link in
// its place (to another folder of backups) or a folder of another user is
// refused before anything is written or removed, whatever it holds.
TEST_F(Headless, ACompanysFolderUnderToDirMustBeItsOwn) {
    NRV_REQUIRE_ROOT("to plant another user's folder");
    const QString db = data("ACME.FDB");
    createSampleDatabase(db);
    writeConfig({{"Acme", db}});
    const QString dir = data("todir");
    const QString archive = data("archive");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QDir().mkpath(archive));
    const QStringList old = {"ACME.FDB.20240101-020000.fbk", "ACME.FDB.20240102-020000.fbk"};
    for (const QString& name : old) ASSERT_TRUE(writeAll(archive + "/" + name, "x"));
    const QString company = dir + "/Acme";
    const auto everything = [](const QString& folder) {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };

    struct Case {
        const char* what;
        QString says;
    };
    const Case cases[] = {
        {"a link to another folder of backups",
         company + " is a symbolic link, not a folder: a company's backup folder is never reached "
                   "through a link"},
        {"another user's folder",
         company + " belongs to another user (uid 65534), not to this run's user (uid 0): a "
                   "company's backup folder must be its own"},
    };
    for (const Case& c : cases) {
        const bool link = QString::fromLatin1(c.what).startsWith("a link");
        if (link) {
            ASSERT_TRUE(QFile::link("../archive", company));
        } else {
            ASSERT_TRUE(QDir().mkdir(company));
            for (const QString& name : old) ASSERT_TRUE(writeAll(company + "/" + name, "x"));
            ASSERT_TRUE(giveToOtherUser(company));
        }
        const Outcome r = run({"--backup", "Acme", "--to-dir", dir, "--keep", "1"});
        EXPECT_EQ(r.exit, 1) << c.what;
        EXPECT_EQ(r.err, c.says + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(everything(archive), old) << c.what;
        EXPECT_EQ(everything(company), old) << c.what;
        EXPECT_TRUE(datedBackups(data_.path(""), "ACME.FDB").isEmpty()) << c.what;
        ASSERT_TRUE(link ? QFile::remove(company) : QDir(company).removeRecursively());
    }
    for (const QString& name : old) EXPECT_EQ(readAll(archive + "/" + name), "x");
}

// A verification that cannot run (here: its scratch folder is a file) says
// nothing against the backup: the backup keeps its name, whole and with no
// mark, the run fails saying why, and --keep removes nothing.
TEST_F(Headless, AVerificationThatCannotRunKeepsTheBackupUnverified) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});
    const QStringList old = {"SALES.FDB.20240101-020000.fbk", "SALES.FDB.20240102-020000.fbk"};
    for (const QString& name : old) {
        ASSERT_TRUE(writeAll(data(name), "x"));
        ASSERT_EQ(markVerified(data(name)), "");
    }
    const QString scratch = data("scratch");
    ASSERT_TRUE(writeAll(scratch, "a file, not a folder"));

    const Outcome r = run({"--backup", "Sales", "--verify", "--keep=1", "--scratch", scratch});
    EXPECT_EQ(r.exit, 1) << r.out.toStdString() << r.err.toStdString();
    const QStringList dated = datedBackups(data_.path(""), "SALES.FDB");
    ASSERT_EQ(dated.size(), 3) << dated.join(", ").toStdString() << "\n" << r.err.toStdString();
    const QString made = dated[2];
    EXPECT_EQ(r.out, "Backup created: " + made + "\n");
    EXPECT_TRUE(r.err.startsWith("Backup not verified: " + made + ": ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(scratch)) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("\nThe backup was kept, not verified: " + data(made) +
                               "\nOld backups were not removed (--keep): the new backup is not "
                               "verified\n"))
        << r.err.toStdString();
    EXPECT_FALSE(nameTaken(DatedBackups::verifiedMarkFor(data(made))));
    for (const QString& name : old) {
        EXPECT_EQ(readAll(data(name)), "x") << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(DatedBackups::verifiedMarkFor(data(name))));
    }
    EXPECT_EQ(readAll(scratch), "a file, not a folder");
    EXPECT_EQ(workFilesIn(data_.path("")), QStringList());
    const Outcome back = run({"--restore", data(made), "--to", data("BACK.FDB")});
    ASSERT_EQ(back.exit, 0) << back.err.toStdString();
    EXPECT_EQ(countRows(data("BACK.FDB"), "CUSTOMERS"), 20);
}

// Whoever may change the company list names the companies: a line break or
// an escape sequence in a name is shown escaped, so that it can neither
// forge a line of the output nor drive the terminal. JSON keeps the name.
TEST_F(Headless, ACompanysNameCannotForgeALineOrDriveTheTerminal) {
    const QString forging = "Evil\nBeta: Backup created: forged.fbk";
    const QString driving = "Esc\x1b[2J\x1b]0;owned\x07";
    const QString slashed = "Back\\slash\tand tab";
    const QStringList names = {forging, driving, slashed};
    const QStringList shown = {"Evil\\nBeta: Backup created: forged.fbk",
                               "Esc\\x1B[2J\\x1B]0;owned\\x07", "Back\\\\slash\\tand tab"};
    const QStringList databases = {data("E.FDB"), data("D\x1b[31m.FDB"), data("S.FDB")};
    writeConfig({{forging, databases[0]}, {driving, databases[1]}, {slashed, databases[2]}});
    const QString folder = data_.path("") + "/";

    Outcome r = run({"--list"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, shown[0] + "\t" + databases[0] + "\tlocal\n" + shown[1] + "\t" +
                         data("D\\x1B[31m.FDB") + "\tlocal\n" + shown[2] + "\t" + databases[2] +
                         "\tlocal\n");

    r = run({"--status", "--max-age=1"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, shown[0] + ": no backup in " + folder + "\n" + shown[1] + ": no backup in " +
                         folder + "\n" + shown[2] + ": no backup in " + folder + "\n");
    EXPECT_EQ(r.err, "No backup within 1 hour: " + shown.join(", ") + "\n");
    r = run({"--status", "--json"});
    const QJsonArray companies =
        QJsonDocument::fromJson(r.out.toUtf8()).object()["companies"].toArray();
    ASSERT_EQ(companies.size(), 3) << r.out.toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(companies[i].toObject()["company"].toString(), names[i]);

    r = run({"--backup", "--all"});
    EXPECT_EQ(r.exit, 1);
    const QString all = r.out + r.err;
    EXPECT_FALSE(all.contains(QChar(0x1b))) << all.toStdString();
    for (const QString& line : all.split('\n', Qt::SkipEmptyParts)) {
        const bool owned = std::any_of(shown.begin(), shown.end(),
                                       [&](const QString& n) { return line.startsWith(n + ": "); });
        EXPECT_TRUE(owned || line.startsWith("0 companies backed up, 3 failed: " + shown[0] + " ("))
            << line.toStdString();
    }
    for (const QString& name : shown)
        EXPECT_TRUE(("\n" + all).contains("\n" + name + ": ")) << name.toStdString();

    r = run({"--validate", "No\x1bSuch\nName"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(
        r.err.startsWith("No company is named \"No\\x1BSuch\\nName\". The companies "
                         "are:\n  " +
                         shown[0] + "\t"))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QChar(0x1b)));
}

// Each line of a run's output, checked to start with one of the names and
// to come together with the other lines of its company.
void expectGroupedByCompany(const QString& output, const QStringList& names) {
    QStringList order;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        QString owner;
        for (const QString& name : names)
            if (line.startsWith(name + ": ")) owner = name;
        if (owner.isEmpty()) continue;  // the summary
        if (order.isEmpty() || order.last() != owner) {
            EXPECT_FALSE(order.contains(owner)) << owner.toStdString() << "'s lines are apart:\n"
                                                << output.toStdString();
            order << owner;
        }
    }
}

// A night of a whole installation: two companies whose databases share a
// file name, a third on the same database as the first, one that fails and
// one remote. Each backup lands in its company's own folder, compressed and
// verified; the failure stops nobody; the last line sums up.
TEST_F(Headless, BackupAllTakesEveryLocalCompanyOnceAndGoesOnPastAFailure) {
    ASSERT_TRUE(QDir().mkpath(data("a")));
    ASSERT_TRUE(QDir().mkpath(data("b")));
    const QString acme = data("a/SALES.FDB");
    const QString gamma = data("b/SALES.FDB");
    createSampleDatabase(acme);
    createSampleDatabase(gamma);
    writeConfig({{"Acme Ltd", acme},
                 {"Beta Co", data("GONE.FDB")},
                 {"Branch", "7", "remote.example:8080", true},
                 {"Acme Copy", acme},
                 {"Gamma/Test", gamma}});
    const QString dir = data("backups");
    ASSERT_TRUE(QDir().mkpath(dir));

    const Outcome r = run(
        {"--backup", "--all", "--jobs=2", "--to-dir", dir, "--compress", "--verify", "--keep=2"});
    EXPECT_EQ(r.exit, 1) << r.out.toStdString() << r.err.toStdString();
    const QStringList names = {"Acme Ltd", "Beta Co", "Branch", "Acme Copy", "Gamma/Test"};
    for (const QString& line : (r.out + r.err).split('\n', Qt::SkipEmptyParts)) {
        const bool named = std::any_of(names.begin(), names.end(),
                                       [&](const QString& n) { return line.startsWith(n + ": "); });
        EXPECT_TRUE(named || line.startsWith("2 companies backed up, 1 failed: Beta Co ("))
            << line.toStdString();
    }
    expectGroupedByCompany(r.out, names);
    EXPECT_TRUE(r.out.contains("Branch: skipped, a remote company")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Acme Copy: the same database as Acme Ltd (" + acme +
                               "), backed up once with it\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("Beta Co: ") && r.err.contains("GONE.FDB")) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("; 1 remote company skipped\n")) << r.err.toStdString();
    EXPECT_EQ(r.err.count("2 companies backed up, 1 failed: Beta Co ("), 1) << r.err.toStdString();

    // One folder for each company, named after it, whatever the databases
    // are called; nothing for the remote or the shared one, and none left
    // for the failed one.
    EXPECT_EQ(QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Acme Ltd", "Gamma%2FTest"}));
    for (const QString& folder : {dir + "/Acme Ltd", dir + "/Gamma%2FTest"}) {
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), 1) << folder.toStdString();
        EXPECT_TRUE(files[0].startsWith("SALES.FDB.") && files[0].endsWith(".fbk.zst"));
        const QString backup = folder + "/" + files[0];
        EXPECT_TRUE(startsAsZstd(backup));
        EXPECT_EQ(modeOf(backup), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_TRUE(r.out.contains("Backup verified: " + files[0])) << r.out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + "/." + files[0] + ".verified"));
    }
    const QString restored = data("RESTORED.FDB");
    const QString backup =
        dir + "/Gamma%2FTest/" + QDir(dir + "/Gamma%2FTest").entryList(QDir::Files)[0];
    const Outcome back = run({"--restore=" + backup, "--to=" + restored});
    ASSERT_EQ(back.exit, 0) << back.err.toStdString();
    EXPECT_EQ(countRows(restored, "ORDERS"), 20);

    // --status finds them where --backup --all put them.
    const Outcome st = run({"--status", "--to-dir", dir});
    EXPECT_EQ(st.exit, 0) << st.err.toStdString();
    EXPECT_TRUE(st.out.contains("Gamma/Test: " + backup + ", ")) << st.out.toStdString();
    EXPECT_TRUE(st.out.contains("Beta Co: no backup in " + dir + "/Beta Co/\n"))
        << st.out.toStdString();
    EXPECT_FALSE(st.out.contains("Branch")) << st.out.toStdString();
}

// A backup compressed as the engine writes it: a real zstd stream (the zstd
// tool reads it), and one compressed by the zstd tool restores as well; a
// backup is told compressed by its bytes, not its name, and one cut short
// fails and leaves no database.
TEST_F(Headless, CompressedBackupsAreRealZstdAndRestoreByTheirContent) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}});
    const QStringList old = {"SALES.FDB.20240101-020000.fbk", "SALES.FDB.20240102-020000.fbk.zst"};
    for (const QString& name : old) ASSERT_TRUE(writeAll(data(name), "x"));
    // With --verify only verified backups count toward those kept.
    ASSERT_EQ(markVerified(data(old[1])), "");

    Outcome r = run({"--backup", "Sales", "--compress", "--verify", "--keep", "2"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    QStringList made =
        QDir(data_.path("")).entryList({"SALES.FDB.2*.fbk.zst"}, QDir::Files, QDir::Name);
    ASSERT_EQ(made.size(), 2) << made.join(", ").toStdString();
    EXPECT_EQ(made[0], old[1]);
    const QString backup = data(made[1]);
    EXPECT_TRUE(r.out.startsWith("Backup created: " + made[1] + "\nBackup verified: " + made[1]))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Removed old backup: " + data(old[0]) + "\n"))
        << r.out.toStdString();
    EXPECT_TRUE(startsAsZstd(backup));

    // The zstd tool reads it, and gbak restores what comes out.
    const QString plain = data("plain.fbk");
    runTool(QStringLiteral("zstd"), {"-q", "-d", backup, "-o", plain});
    EXPECT_GT(QFileInfo(plain).size(), 2 * QFileInfo(backup).size());
    runTool(QStringLiteral("gbak"),
            {"-c", "-user", kUser, "-password", kPassword, plain, data("FROM_PLAIN.FDB")});
    EXPECT_EQ(countRows(data("FROM_PLAIN.FDB"), "CUSTOMERS"), 20);

    // A backup made by gbak and compressed by the zstd tool; and our own
    // under a name that does not say it is compressed.
    const QString peer = data("peer.fbk.zst");
    runTool(QStringLiteral("zstd"), {"-q", "-3", plain, "-o", peer});
    const QString renamed = data("renamed.fbk");
    ASSERT_TRUE(QFile::copy(backup, renamed));
    int n = 0;
    for (const QString& file : {backup, peer, renamed}) {
        const QString target = data(QStringLiteral("R%1.FDB").arg(++n));
        r = run({"--restore", file, "--to", target});
        EXPECT_EQ(r.exit, 0) << file.toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, "Database has been restored: " + QFileInfo(file).fileName() + " into " +
                             target + "\n");
        EXPECT_EQ(countRows(target, "ORDERS"), 20) << file.toStdString();
    }

    // Cut short, or damaged inside: a failure naming the file, and no
    // database.
    QByteArray bytes = readAll(backup);
    const QString cut = data("cut.fbk.zst");
    ASSERT_TRUE(writeAll(cut, bytes.left(bytes.size() / 2)));
    const QString damaged = data("damaged.fbk.zst");
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    ASSERT_TRUE(writeAll(damaged, bytes));
    for (const QString& file : {cut, damaged}) {
        const QString target = data("BROKEN.FDB");
        r = run({"--restore", file, "--to", target});
        EXPECT_EQ(r.exit, 1) << file.toStdString();
        EXPECT_TRUE(r.err.contains(QFileInfo(file).fileName())) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << file.toStdString();
    }
}

// --status: each local company's newest whole dated backup, its age, size
// and whether it was verified; as JSON; and --max-age names the companies a
// monitoring system must hear of.
TEST_F(Headless, StatusTellsEachCompanysNewestBackupAndWhichAreTooOld) {
    ASSERT_TRUE(QDir().mkpath(data("a")));
    ASSERT_TRUE(QDir().mkpath(data("b")));
    const QString acme = data("a/ACME.FDB");
    const QString beta = data("b/BETA.FDB");
    ASSERT_TRUE(writeAll(acme, "a database"));
    ASSERT_TRUE(writeAll(beta, "a database"));
    writeConfig({{"Acme", acme}, {"Beta", beta}, {"Branch", "7", "remote.example:8080", true}});
    const QDateTime now = QDateTime::currentDateTime();
    auto stamped = [&](int hoursAgo, const char* ext) {
        return data("a/ACME.FDB." + now.addSecs(-hoursAgo * 3600).toString("yyyyMMdd-HHmmss") +
                    ext);
    };
    const QString newest = stamped(3, ".fbk");
    ASSERT_TRUE(writeAll(newest, QByteArray(3000, 'b')));
    ASSERT_EQ(markVerified(newest), "");
    ASSERT_TRUE(writeAll(stamped(30, ".fbk.zst"), "\x28\xb5\x2f\xfd older"));
    ASSERT_TRUE(writeAll(stamped(1, ".fbk"), ""));  // never got its bytes
    // Beta's backup is old, and compressed under a plain name.
    const QString betaOld =
        data("b/BETA.FDB." + now.addSecs(-50 * 3600).toString("yyyyMMdd-HHmmss") + ".fbk");
    ASSERT_TRUE(writeAll(betaOld, QByteArray("\x28\xb5\x2f\xfd", 4) + QByteArray(100, 'z')));
    // A mark copied beside it vouches for Acme's backup, not for this one.
    ASSERT_TRUE(
        QFile::copy(DatedBackups::verifiedMarkFor(newest), DatedBackups::verifiedMarkFor(betaOld)));

    Outcome r = run({"--status"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Acme: " + newest + ", 3.0 hours old, 3 KB, verified\nBeta: " + betaOld +
                         ", 2.1 days old, 1 KB compressed, not verified\n");

    r = run({"--status", "--json", "--max-age", "26"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "No backup within 26 hours: Beta\n");
    QJsonParseError error{};
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    EXPECT_EQ(doc["maxAgeHours"].toDouble(), 26.0);
    EXPECT_EQ(doc["stale"].toArray(), QJsonArray{"Beta"});
    const QJsonArray companies = doc["companies"].toArray();
    ASSERT_EQ(companies.size(), 2) << r.out.toStdString();
    const QJsonObject a = companies[0].toObject();
    EXPECT_EQ(a["company"].toString(), "Acme");
    EXPECT_EQ(a["database"].toString(), acme);
    EXPECT_EQ(a["folder"].toString(), data("a/"));
    EXPECT_TRUE(a["recent"].toBool());
    const QJsonObject an = a["newest"].toObject();
    EXPECT_EQ(an["file"].toString(), newest);
    EXPECT_EQ(an["size"].toInteger(), 3000);
    EXPECT_NEAR(an["ageHours"].toDouble(), 3.0, 0.05);
    EXPECT_FALSE(an["compressed"].toBool());
    EXPECT_TRUE(an["verified"].toBool());
    EXPECT_EQ(QDateTime::fromString(an["time"].toString(), Qt::ISODate).toSecsSinceEpoch(),
              now.addSecs(-3 * 3600).toSecsSinceEpoch());
    const QJsonObject b = companies[1].toObject();
    EXPECT_FALSE(b["recent"].toBool());
    EXPECT_TRUE(b["newest"].toObject()["compressed"].toBool());
    EXPECT_FALSE(b["newest"].toObject()["verified"].toBool());

    // Under a backup folder of their own, a company without any backup is
    // named as well.
    const QString dir = data("backups");
    ASSERT_TRUE(QDir().mkpath(dir + "/Acme"));
    const QString kept = dir + "/Acme/ACME.FDB." + now.toString("yyyyMMdd-HHmmss") + ".fbk.zst";
    ASSERT_TRUE(writeAll(kept, QByteArray("\x28\xb5\x2f\xfd", 4) + QByteArray(10, 'z')));
    r = run({"--status", "--to-dir=" + dir, "--max-age=1", "--json"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "No backup within 1 hour: Beta\n");
    const QJsonArray underDir =
        QJsonDocument::fromJson(r.out.toUtf8()).object()["companies"].toArray();
    ASSERT_EQ(underDir.size(), 2);
    EXPECT_EQ(underDir[0].toObject()["newest"].toObject()["file"].toString(), kept);
    EXPECT_TRUE(underDir[1].toObject()["newest"].isNull());
    EXPECT_EQ(underDir[1].toObject()["folder"].toString(), dir + "/Beta/");

    // A link in the place of a company's folder is not followed to the
    // backups it leads to.
    ASSERT_TRUE(QFile::link(data("b"), dir + "/Beta"));
    r = run({"--status", "--to-dir=" + dir});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("\nBeta: unknown: " + dir +
                               "/Beta is a symbolic link, not a folder: a company's backup folder "
                               "is never reached through a link\n"))
        << r.out.toStdString();
}

// A folder that cannot be read may hold any number of backups: its company's
// backups are unknown, not missing, and never count as recent. Root reads a
// folder of mode 000, so the status is taken as another user.
TEST_F(Headless, StatusOfAnUnreadableFolderIsUnknownNotNoBackup) {
    NRV_REQUIRE_ROOT("to read a status as a user that a folder of mode 000 shuts out");
    ASSERT_TRUE(QDir().mkpath(data("Ok")));
    ASSERT_TRUE(QDir().mkpath(data("Empty")));
    writeConfig({{"Ok", data("Ok/OK.FDB")}, {"Empty", data("Empty/EMPTY.FDB")}});
    const QString dir = data("backups");
    ASSERT_TRUE(QDir().mkpath(dir + "/Ok"));
    ASSERT_TRUE(QDir().mkpath(dir + "/Empty"));
    for (const QString& folder : {data("Ok"), data("Empty"), dir + "/Ok", dir + "/Empty"})
        ASSERT_TRUE(giveToOtherUser(folder)) << folder.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(data("Ok")).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir + "/Ok").constData(), 0), 0);
    ASSERT_TRUE(QFile::setPermissions(folder_.path(), QFile::permissions(folder_.path()) |
                                                          QFileDevice::ReadOther |
                                                          QFileDevice::ExeOther));
    ASSERT_TRUE(
        QFile::setPermissions(cfgPath(), QFile::permissions(cfgPath()) | QFileDevice::ReadOther));

    Outcome r = run({"--status", "--max-age=1"}, kSettingsPassword, {}, kOtherUser);
    EXPECT_EQ(r.exit, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, "Ok: cannot read " + data("Ok/") +
                         ": Permission denied\nEmpty: no backup in " + data("Empty/") + "\n");
    EXPECT_EQ(r.err, "No backup within 1 hour: Ok, Empty\n");

    r = run({"--status", "--to-dir", dir, "--max-age=26", "--json"}, kSettingsPassword, {},
            kOtherUser);
    EXPECT_EQ(r.exit, 1) << r.err.toStdString();
    EXPECT_EQ(r.err, "No backup within 26 hours: Ok, Empty\n");
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(doc["stale"].toArray(), (QJsonArray{"Ok", "Empty"})) << r.out.toStdString();
    const QJsonArray companies = doc["companies"].toArray();
    ASSERT_EQ(companies.size(), 2) << r.out.toStdString();
    const QJsonObject ok = companies[0].toObject();
    EXPECT_EQ(ok["unknown"].toString(), "cannot read " + dir + "/Ok/: Permission denied");
    EXPECT_TRUE(ok["newest"].isNull());
    EXPECT_FALSE(ok["recent"].toBool());
    EXPECT_FALSE(companies[1].toObject().contains("unknown")) << r.out.toStdString();
}

// What a command names must be what is wrong: a folder where a file is
// meant, a file where a folder is, and a company named with blanks only.
// A company stored without a database is named plainly, never with the
// engine's words about an empty file name.
TEST_F(Headless, ACompanyWithoutADatabaseIsNamedPlainly) {
    writeConfig({{"Pending Co", ""}, {"Sales", data("SALES.FDB")}});
    createSampleDatabase(data("SALES.FDB"));
    const Outcome one = run({"--backup", "Pending Co"}, kPassword);
    EXPECT_EQ(one.exit, 1);
    EXPECT_EQ(one.err, "Pending Co: no database path in the company list\n");
    const Outcome all = run({"--backup", "--all"}, kPassword);
    EXPECT_EQ(all.exit, 1);
    EXPECT_TRUE(all.err.contains("Pending Co: no database path in the company list\n"))
        << all.err.toStdString();
    EXPECT_TRUE(all.out.contains("Sales: Backup created: ")) << all.out.toStdString();
}

TEST_F(Headless, AWrongKindOfPathOrABlankNameIsNamedForWhatItIs) {
    const QString file = data("backups.txt");
    ASSERT_TRUE(writeAll(file, "not a folder"));
    const QString backup = data("any.fbk");
    ASSERT_TRUE(writeAll(backup, "a backup"));
    const QString folder = data("target");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeConfig({{"Acme", data("ACME.FDB")}});

    struct Case {
        QStringList args;
        int exit;
        QString out;
        QString err;
    };
    const QString nameless =
        "a company without a name cannot be told apart; name it in the configuration window";
    const Case cases[] = {
        {{"--restore", backup, "--to", folder},
         2,
         "",
         folder +
             " is a folder, not a database file: --to names the new database's file, as in "
             "--to " +
             folder + "/NEW.FDB\n"},
        {{"--backup", "Acme", "--to-dir", file},
         1,
         "",
         "The backup folder " + file + " is not a folder\n"},
        {{"--status", "--to-dir", file},
         0,
         "Acme: unknown: The backup folder " + file + " is not a folder\n",
         ""},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(readAll(file), "not a folder");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());

    // A blank name fails as the empty one does, and no folder is made for
    // either.
    writeConfig({{"  ", data("A.FDB")}, {"", data("B.FDB")}});
    const Outcome one = run({"--backup", "  "});
    EXPECT_EQ(one.exit, 2);
    EXPECT_EQ(one.err, "A" + nameless.mid(1) + "\n");
    const QString dir = data("backups");
    ASSERT_TRUE(QDir().mkpath(dir));
    const Outcome all = run({"--backup", "--all", "--to-dir", dir});
    EXPECT_EQ(all.exit, 1);
    EXPECT_EQ(all.err, "(no name): " + nameless + "\n(no name): " + nameless +
                           "\n0 companies backed up, 2 failed: (no name) (" + nameless +
                           "), (no name) (" + nameless + ")\n");
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// A night's failures: the line that sums up names each failed company with
// the gist of its error (its own lines give it whole), and a company folder
// that the night made for a backup that failed is gone again, while one it
// found is left as it was.
TEST_F(Headless, AFailedNightSumsUpShortAndLeavesNoEmptyFolderOfItsOwn) {
    const QString dir = data("backups");
    ASSERT_TRUE(QDir().mkpath(dir + "/Found"));
    // A long path makes a long first line of each error: the path twice.
    writeConfig({{"Made", data(QString(100, 'g') + "/GONE.FDB")},
                 {"Found", data(QString(100, 'f') + "/LOST.FDB")}});

    const Outcome r = run({"--backup", "--all", "--to-dir", dir});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Found"});
    EXPECT_EQ(QDir(dir + "/Found").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());

    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const QString summary = lines.last();
    const QString head = "0 companies backed up, 2 failed: Made (";
    const qsizetype between = summary.indexOf("), Found (");
    ASSERT_TRUE(summary.startsWith(head) && between > 0 && summary.endsWith(")"))
        << summary.toStdString();
    const QString madeReason = summary.mid(head.size(), between - head.size());
    const QString foundReason = summary.mid(between + 10, summary.size() - between - 11);
    for (const auto& [company, reason] : {std::pair{QStringLiteral("Made"), madeReason},
                                          std::pair{QStringLiteral("Found"), foundReason}}) {
        // The company's error, whole, on its own lines; in the sum only the
        // start of its first line, at a reasonable length.
        QStringList own;
        for (const QString& line : lines)
            if (line.startsWith(company + ": ")) own << line.mid(company.size() + 2);
        ASSERT_GE(own.size(), 2) << r.err.toStdString();
        EXPECT_LE(reason.size(), 110) << reason.toStdString();
        const QString shown = reason.endsWith("...") ? reason.chopped(3) : reason;
        EXPECT_TRUE(own.first().startsWith(shown)) << reason.toStdString();
        for (const QString& detail : own.mid(1))
            EXPECT_FALSE(summary.contains(detail)) << detail.toStdString();
    }
    EXPECT_TRUE(madeReason.endsWith("...")) << madeReason.toStdString();
    EXPECT_TRUE(foundReason.endsWith("...")) << foundReason.toStdString();
}

// Under systemd every line carries its priority for the journal, so that
// journalctl -p err shows a failed night; elsewhere the lines stay plain.
TEST_F(Headless, UnderSystemdEachLineCarriesItsPriority) {
    const QString db = data("SALES.FDB");
    createSampleDatabase(db);
    writeConfig({{"Sales", db}, {"Gone", data("GONE.FDB")}});
    const QString future = "SALES.FDB.20991231-235959.fbk";
    ASSERT_TRUE(writeAll(data(future), "x"));
    env_["JOURNAL_STREAM"] = "8:123456";

    Outcome r = run({"--backup", "Sales", "--keep", "1"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("<6>Backup created: SALES.FDB.")) << r.out.toStdString();
    EXPECT_EQ(r.err, "<4>A backup dated in the future is neither counted nor removed: " +
                         data(future) + "\n");

    r = run({"--backup", "Gone"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.startsWith("<3>")) << r.err.toStdString();
    EXPECT_EQ(r.out, "");

    // A message of two lines: each one marked.
    r = run({"--backup", "Sales", "--frobnicate"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.startsWith("<3>norvaneconfig: unknown option --frobnicate\n<3>Try "))
        << r.err.toStdString();

    // The whole night: each company's lines with their own priority.
    QThread::sleep(1);
    r = run({"--backup", "--all"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.out.startsWith("<6>Sales: Backup created: SALES.FDB.")) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith("<3>Gone: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("\n<3>1 company backed up, 1 failed: Gone ("))
        << r.err.toStdString();
    for (const QString& line : (r.out + r.err).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith("<6>") || line.startsWith("<3>") || line.startsWith("<4>"))
            << line.toStdString();

    env_.clear();
    r = run({"--backup", "Gone"});
    EXPECT_FALSE(r.err.startsWith("<")) << r.err.toStdString();
}

// A run whose work is over when a stopping signal comes ends with its own
// exit status, and does not say it was stopped: nothing was. The run is a
// child of this test program (this test, told by the environment to be
// the child), which installs the program's signal handling, runs the
// command and sends itself SIGTERM once the work is over.
constexpr char kRunOverFolder[] = "NRV_TEST_RUN_OVER_FOLDER";
constexpr char kRunOverArgs[] = "NRV_TEST_RUN_OVER_ARGS";

[[noreturn]] void runOverThenSignalled() {
    const QString folder = qEnvironmentVariable(kRunOverFolder);
    const QStringList args = qEnvironmentVariable(kRunOverArgs).split(QChar(0x1f));
    installTermination({}, {});
    std::FILE* out = std::fopen(QFile::encodeName(folder + "/out.txt").constData(), "w");
    std::FILE* err = std::fopen(QFile::encodeName(folder + "/err.txt").constData(), "w");
    if (!out || !err) std::_Exit(125);
    HeadlessSystem system{
        [](const QString&) { return true; }, out, err, {}, {}, {}, [] { ::raise(SIGTERM); }};
    const int status = static_cast<int>(runHeadless(args, folder, system));
    std::fflush(nullptr);
    std::_Exit(status);
}

TEST(HeadlessEnd, ASignalOnceTheWorkIsOverLeavesTheRunsOwnStatus) {
    if (qEnvironmentVariableIsSet(kRunOverFolder)) runOverThenSignalled();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString db = folder.filePath("SALES.FDB");
    writeLocalCompanies(folder.path(), {{"Sales", db}});
    struct Case {
        QStringList args;
        int exit;
        QString out;
        QString err;
    };
    const Case cases[] = {
        {{"--list"}, 0, "Sales\t" + db + "\tlocal\n", ""},
        {{"--status", "--max-age=1"},
         1,
         "Sales: no backup in " + folder.path() + "/\n",
         "No backup within 1 hour: Sales\n"},
        {{"--validate", "Nobody"},
         2,
         "",
         "No company is named \"Nobody\". The companies are:\n  Sales\t" + db + "\tlocal\n"},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kRunOverFolder, folder.path());
        env.insert(kRunOverArgs, c.args.join(QChar(0x1f)));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=HeadlessEnd.ASignalOnceTheWorkIsOverLeavesTheRunsOwnStatus"});
        ASSERT_TRUE(child.waitForFinished(60000)) << what;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(child.exitCode(), c.exit) << what;
        EXPECT_EQ(readAll(folder.filePath("out.txt")).toStdString(), c.out.toStdString()) << what;
        EXPECT_EQ(readAll(folder.filePath("err.txt")).toStdString(), c.err.toStdString()) << what;
    }
}

}  // namespace
}  // namespace nrv::test
