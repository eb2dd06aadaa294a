// Times the nightly backup of an installation of four companies, the
// program run as its timer unit runs it, against what an administrator does
// without it, on the same databases in one run:
//   1. "--backup --all --jobs 2" (and "--jobs 1") against a serial loop of
//      "gbak -b -se service_mgr" over the four databases;
//   2. "--backup COMPANY --compress" against the plain "--backup COMPANY" and
//      against "gbak -b" followed by "zstd -3", in time and size.
// The databases hold order rows like a company's: names, addresses and items
// from short lists, dates, amounts and a free-text note, so that they
// compress as real ones do (random text would not). The runs alternate so
// that all see the same state of the page cache; the best run counts.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../ProgramRun.h"
#include "firebird/FbAttachment.h"

using namespace nrv;
using namespace nrv::bench;

namespace {

// Everything happens in one working folder: main makes sure four company databases exist there,
// prepares a program folder that knows them, then runs two timing loops one after the other. Each
// loop clears its own output, runs the rival commands in turn and appends their seconds to one
// vector per variant, while output sizes are read back from disk. Nothing is compared until both
// loops have ended, when the vectors go in pairs to the report function. A size check in the first
// loop can end the process early with exit code 1, before any figures are printed.
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("masterkey");

// Creates the file and fills it on the server side, so that only two integers per batch travel
// from here. Apart from the UUID in the note, each value is computed from the row number, so two
// builds with the same row count hold the same orders.
void buildCompanyDatabase(const QString& db, int rows) {
    std::printf("building %s with %d orders...\n", qPrintable(db), rows);
    std::fflush(stdout);
    FbAttachment att;
    att.createDatabase(db, kUser, kPassword, 8192);
    att.execute(QStringLiteral(
        "CREATE TABLE ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUSTOMER VARCHAR(60), "
        "ADDRESS VARCHAR(120), ITEM VARCHAR(80), QUANTITY INTEGER, PRICE NUMERIC(15,2), "
        "ORDERED DATE, NOTE VARCHAR(300))"));
    const int batch = 50000;
    // The last batch takes what is left: 120000 rows go in as 50000, 50000 and 20000. With zero
    // rows, which is also what toInt yields for text that is no number, the loop is skipped and
    // the table stays empty.
    for (int base = 0; base < rows; base += batch) {
        const int n = std::min(batch, rows - base);
        // K runs on across batches, which keeps the primary key unique from 0 to rows - 1. Row 7,
        // for example, gets customer 3433, house number 503, unit 7, item 217 'cable', quantity
        // 12, price 0.49 and the date 2015-01-08.
        att.execute(
            QStringLiteral(
                "EXECUTE BLOCK (BASE INTEGER = :BASE, N INTEGER = :N) AS "
                "DECLARE I INTEGER = 0; DECLARE K INTEGER; "
                "BEGIN "
                "  WHILE (:I < :N) DO BEGIN "
                "    K = :BASE + :I; "
                "    INSERT INTO ORDERS VALUES (:K, "
                "      'Customer ' || MOD(:K * 7919, 4000) || ' Trading Ltd', "
                "      MOD(:K * 104729, 900) || ' High Street, Unit ' || MOD(:K, 37) || ', "
                "Springfield', "
                "      'Item ' || MOD(:K * 31, 2500) || ' ' || "
                "      DECODE(MOD(:K, 5), 0, 'bolts', 1, 'panels', 2, 'cable', 3, 'brackets', "
                "'paint'), "
                "      1 + MOD(:K * 13, 40), MOD(:K * 7, 100000) / 100.0, "
                "      DATEADD(MOD(:K, 3650) DAY TO DATE '2015-01-01'), "
                "      'Delivered to ' || MOD(:K * 17, 900) || ' High Street; signed by ' || "
                "      DECODE(MOD(:K, 4), 0, 'reception', 1, 'the owner', 2, 'a neighbour', "
                "'security') || '. Ref ' || UUID_TO_CHAR(GEN_UUID())); "
                "    I = :I + 1; "
                "  END "
                "END"),
            {{"BASE", base}, {"N", n}});
    }
    // Indexing after the load builds each index in one go instead of updating it for every
    // inserted row.
    att.execute(QStringLiteral("CREATE INDEX IDX_ORDERS_CUSTOMER ON ORDERS (CUSTOMER)"));
    att.execute(QStringLiteral("CREATE INDEX IDX_ORDERS_ORDERED ON ORDERS (ORDERED)"));
    // Detached before the size is read, and before main copies the file as plain bytes, which
    // needs a database nobody is writing to.
    att.detach();
    std::printf("database size: %.1f MB\n", QFileInfo(db).size() / 1048576.0);
}

// A ratio below 1 means the first variant was faster: 12 s against 16 s prints 0.750. The
// individual runs follow in the order they were made, the first variant's before the slash.
void report(const char* ours, const std::vector<double>& a, const char* theirs,
            const std::vector<double>& b) {
    std::printf("%-40s %7.2f s   %-40s %7.2f s   ratio %.3f   (runs:", ours, best(a), theirs,
                best(b), best(a) / best(b));
    for (double v : a) std::printf(" %.2f", v);
    std::printf(" /");
    for (double v : b) std::printf(" %.2f", v);
    std::printf(")\n");
}

// Descends into subfolders, so the total holds however the files are arranged under the folder. An
// empty or missing folder gives 0, which main relies on to notice a backup that wrote nothing.
qint64 folderSize(const QString& folder) {
    qint64 total = 0;
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& f : files) total += QFileInfo(QDir(folder).filePath(f)).size();
    // Without NoDotAndDotDot the list would contain "." and "..", and the recursion would not end.
    const QStringList dirs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& d : dirs) total += folderSize(QDir(folder).filePath(d));
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption(
        {"rows", "orders in each database (default 600000, about 150 MB)", "n", "600000"});
    cli.addOption({"runs", "runs of each (default 3)", "n", "3"});
    cli.addOption({"dir", "folder for the files (default: a temporary one)", "path"});
    cli.process(app);

    QTemporaryDir temp;
    const QString dir = cli.isSet("dir") ? cli.value("dir") : temp.path();
    if (cli.isSet("dir")) temp.setAutoRemove(false);
    QDir().mkpath(dir);
    auto path = [&](const QString& name) { return QDir(dir).filePath(name); };
    // At least one run, so that the vectors are never empty when they are reported.
    const int runs = std::max(1, cli.value("runs").toInt());

    // Four companies: one database built, three copies of it, each a
    // database of its own.
    QStringList databases;
    for (int i = 1; i <= 4; ++i) databases << path(QStringLiteral("COMPANY%1.FDB").arg(i));
    // A database already in the folder is used as it is, and --rows then has no effect on it. To
    // change the size with the same --dir, delete all four files, since the copies are kept in the
    // same way.
    if (!QFileInfo::exists(databases[0]))
        buildCompanyDatabase(databases[0], cli.value("rows").toInt());
    for (int i = 1; i < 4; ++i)
        if (!QFileInfo::exists(databases[i])) QFile::copy(databases[0], databases[i]);
    QList<QPair<QString, QString>> companies;
    // Part 2 selects its database by the name "Company 1", so a change to this pattern has to be
    // made there too.
    for (qsizetype i = 0; i < databases.size(); ++i)
        companies.append({QStringLiteral("Company %1").arg(i + 1), databases[i]});
    const QString program = makeProgramFolder(dir, companies);

    // 1. The whole installation.
    std::vector<double> jobs2, jobs1, jobs2Compressed, loop;
    for (int run = 0; run < runs; ++run) {
        // Emptied before each run, so that the sizes compared below come from this run alone.
        for (const char* f : {"all2", "all1", "all2z", "loop"}) {
            QDir(path(QString::fromLatin1(f))).removeRecursively();
            QDir().mkpath(path(QString::fromLatin1(f)));
        }
        jobs2.push_back(timed(program, {"--backup", "--all", "--jobs", "2", "--to-dir",
                                        path(QStringLiteral("all2"))}));
        double serial = 0;
        // The serial figure is the sum of four separately timed processes. With -se the Firebird
        // server itself opens the database and writes the backup, so its account needs access to
        // this folder.
        for (int i = 0; i < 4; ++i)
            serial +=
                timed("gbak", {"-b", "-se", "service_mgr", "-user", kUser, "-password", kPassword,
                               databases[i], path(QStringLiteral("loop/%1.fbk").arg(i + 1))});
        loop.push_back(serial);
        jobs1.push_back(timed(program, {"--backup", "--all", "--jobs", "1", "--to-dir",
                                        path(QStringLiteral("all1"))}));
        jobs2Compressed.push_back(timed(program, {"--backup", "--all", "--jobs", "2", "--compress",
                                                  "--to-dir", path(QStringLiteral("all2z"))}));
        const qint64 ours = folderSize(path(QStringLiteral("all2")));
        const qint64 theirs = folderSize(path(QStringLiteral("loop")));
        // The totals may differ by 1% of gbak's: for 400,000,000 bytes, up to 4,000,000 either
        // way. The test for zero is needed because two empty folders would otherwise count as
        // equal.
        if (ours == 0 || std::abs(ours - theirs) > theirs / 100) {
            std::fprintf(stderr, "the backups differ: ours %lld bytes, gbak %lld bytes\n",
                         static_cast<long long>(ours), static_cast<long long>(theirs));
            return 1;
        }
        std::printf("installation run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }

    // 2. One company, compressed.
    std::vector<double> plain, compressed, gbakZstd;
    qint64 plainSize = 0, compressedSize = 0, zstdSize = 0;
    for (int run = 0; run < runs; ++run) {
        for (const char* f : {"plain", "compressed"}) {
            QDir(path(QString::fromLatin1(f))).removeRecursively();
            QDir().mkpath(path(QString::fromLatin1(f)));
        }
        // Without -f zstd does not simply overwrite an existing output file, so the last run's has
        // to go first.
        for (const char* f : {"gbak.fbk", "gbak.fbk.zst"})
            QFile::remove(path(QString::fromLatin1(f)));
        plain.push_back(
            timed(program, {"--backup", "Company 1", "--to-dir", path(QStringLiteral("plain"))}));
        compressed.push_back(timed(program, {"--backup", "Company 1", "--compress", "--to-dir",
                                             path(QStringLiteral("compressed"))}));
        double pair = timed("gbak", {"-b", "-se", "service_mgr", "-user", kUser, "-password",
                                     kPassword, databases[0], path(QStringLiteral("gbak.fbk"))});
        // Added to the gbak time, since the administrator waits for both steps. With --rm zstd
        // deletes the uncompressed backup once it has succeeded.
        pair += timed("zstd", {"-q", "-3", "--rm", path(QStringLiteral("gbak.fbk")), "-o",
                               path(QStringLiteral("gbak.fbk.zst"))});
        gbakZstd.push_back(pair);
        // Sizes are overwritten in each run, so the summary shows those of the last one, whereas
        // the times come from the best.
        plainSize = folderSize(path(QStringLiteral("plain")));
        compressedSize = folderSize(path(QStringLiteral("compressed")));
        zstdSize = QFileInfo(path(QStringLiteral("gbak.fbk.zst"))).size();
        std::printf("compression run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }

    // Other work on the machine takes the cores that parallel jobs need.
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    // The load averages cover the last 1, 5 and 15 minutes and are taken after the timing, so they
    // include the benchmark's own work.
    std::printf(
        "\n4 databases of %.1f MB, best of %d runs, %d cores, load average %.2f %.2f %.2f\n",
        QFileInfo(databases[0]).size() / 1048576.0, runs, QThread::idealThreadCount(), load[0],
        load[1], load[2]);
    report("--backup --all --jobs 2", jobs2, "4 x gbak -b -se service_mgr, serial", loop);
    report("--backup --all --jobs 1", jobs1, "4 x gbak -b -se service_mgr, serial", loop);
    // The loop does not compress, so this ratio includes the whole cost of compression.
    report("--backup --all --jobs 2 --compress", jobs2Compressed,
           "4 x gbak -b -se service_mgr, serial", loop);
    report("--backup COMPANY --compress", compressed, "--backup COMPANY (plain)", plain);
    report("--backup COMPANY --compress", compressed, "gbak -b -se service_mgr + zstd -3",
           gbakZstd);
    // MB here means 1048576 bytes. A compressed backup of 30 MB against a plain one of 120 MB
    // prints 0.250.
    std::printf(
        "sizes: plain %.1f MB, --compress %.1f MB (%.3f of plain), gbak + zstd -3 %.1f MB "
        "(%.3f of plain)\n",
        plainSize / 1048576.0, compressedSize / 1048576.0,
        static_cast<double>(compressedSize) / static_cast<double>(plainSize), zstdSize / 1048576.0,
        static_cast<double>(zstdSize) / static_cast<double>(plainSize));
    return 0;
}
