#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "MaintenanceResult.h"
#include "common/Progress.h"
#include "firebird/FbClient.h"

namespace nrv {

// Whether backups and restores follow their progress (verbose output, the
// sizes of the tables, the position in the backup file). On unless a
// benchmark turns it off to measure what it costs.
void setProgressMeasuring(bool on);
bool progressMeasuring();

// A table of a database and how much of it there is, as read before a
// backup: its data pages and an estimate of its rows.
struct TableSize {
    QString name;
    double pages = 0;
    double records = 0;
};

// The user tables of a database file on this computer with their sizes: the
// names and pointer pages from the system tables (one attachment through
// the embedded engine), the data pages each pointer page lists and the rows
// on a sample of those pages from the file itself. nullopt when the file
// cannot be read here or its on-disk structure is not one this program
// knows; the backup then shows its tables without a percentage.
// attachName: the database as its server is asked for it (the file itself
// for the embedded engine).
std::optional<QList<TableSize>> measureTables(const QString& databaseFile,
                                              const QString& attachName, const QString& user,
                                              const QString& password,
                                              FbClient& client = FbClient::shared());

// Follows a verbose backup or restore through its output lines (the
// services manager's, which are gbak's) and turns what the engine reports
// having done into a fraction of the whole:
// - a backup: the tables written so far, each weighted by its data pages,
//   and within the table being written its rows written against its
//   estimated rows (setTables);
// - a restore: the position read in the backup file against its size
//   (setPosition), for the data; then the indices built after it, each
//   weighted by the rows of its table.
// The figure never goes back, and stays below 1 until finish().
class GbakMeter {
public:
    enum class Kind { Backup, Restore };
    explicit GbakMeter(Kind kind);

    void setTables(const QList<TableSize>& tables);
    void setPosition(qint64 position, qint64 size);
    // The bytes the engine has read from files so far (a restore: while an
    // index is built, its table is read once more). -1: not known.
    void setEngineReads(qint64 bytes);

    // Takes one output line. Returns true for a line that only tells of the
    // progress (gbak's verbose lines), false for one to keep in the log: a
    // warning, an error or anything not recognised.
    bool takeLine(const QString& line);

    void finish() { finished_ = true; }

    // nullopt: nothing measured (no sizes for a backup, no position for a
    // restore).
    std::optional<double> fraction();
    QString table() const { return table_; }
    // Every table's rows as reported, in the order of the output.
    const QList<TableCount>& counts() const { return counts_; }

    ProgressReport report(const QString& operation);

    // The work of building an index, per row of its table, against the
    // restoring of one byte of the backup file. Measured on this program's
    // benchmark database, where building three indices on 900000 rows took
    // from 33% (reading the file the slower part) to 51% (the processor the
    // slower part) of the restore (397 MB of rows): the middle of that.
    static constexpr double kIndexRowBytes = 106.0;
    // What the engine reads while it builds an index (its table, and its
    // sort's runs back), against the bytes of the table's rows in the
    // backup: 1.2 to 1.5 on the benchmark database, whatever the key.
    static constexpr double kIndexReadsPerByte = 1.35;

private:
    std::optional<double> rawFraction() const;
    void noteTableBytes();
    const TableSize* sizeOf(const QString& table) const;

    Kind kind_;
    QList<TableSize> tables_;
    double totalPages_ = 0;
    double donePages_ = 0;  // of the tables finished
    QList<TableCount> counts_;
    QString table_;
    qint64 tableRows_ = 0;
    bool inData_ = false;
    // Restore.
    qint64 position_ = -1;
    qint64 size_ = 0;
    int pendingIndices_ = 0;  // defined before the data of the next table
    struct IndexWork {
        double rows = 0;        // of its table
        double tableBytes = 0;  // of its table's rows in the backup
    };
    QList<IndexWork> indices_;
    qsizetype tableIndicesFrom_ = 0;
    qint64 tableStart_ = 0;  // where the current table's rows began
    bool indexPhase_ = false;
    bool building_ = false;
    QList<IndexWork> indexQueue_;  // still to build, in order
    double indexDone_ = 0;         // rows of the indices built
    qint64 reads_ = -1;
    qint64 buildStartReads_ = -1;
    bool finished_ = false;
    double shown_ = 0;
    QElapsedTimer clock_;
};

}  // namespace nrv
