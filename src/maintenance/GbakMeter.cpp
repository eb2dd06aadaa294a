/*
 * Turns the output lines of a verbose gbak run into a progress fraction. For a backup,
 * measureTables reads page counts and row estimates beforehand and setTables hands them over; for
 * a restore, setPosition and setEngineReads tell how far the engine has read. takeLine is a state
 * machine that depends on the order of the lines: it tracks the current table, its rows and, in a
 * restore, the indices belonging to each table. rawFraction works out the figure from that state
 * on demand, fraction keeps it from going back, and report adds the time left.
 */
#include "GbakMeter.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "GbakOutput.h"
#include "common/Error.h"
#include "firebird/FbAttachment.h"

namespace nrv {

namespace {

// The on-disk structure read by measureTables (ODS 12 and 13, little-endian
// as the engine writes it on this machine's processors).
constexpr qint64 kHeaderPageSizeAt = 16;  // USHORT page size
constexpr qint64 kHeaderOdsAt = 18;       // USHORT ODS version, 0x8000 set
constexpr char kPointerPageType = 4;
constexpr char kDataPageType = 5;
constexpr qint64 kPointerCountAt = 24;  // USHORT slots in use
constexpr qint64 kPointerSlotsAt = 32;  // ULONG data page numbers
constexpr qint64 kDataCountAt = 22;     // USHORT record slots on the page
// Data pages read per table to estimate its rows.
constexpr int kSampledPages = 48;

// Copied with memcpy because a field may lie at any alignment in the buffer; the bytes are taken
// in the processor's own order.
quint32 le32(const char* p) {
    quint32 v;
    std::memcpy(&v, p, 4);
    return v;
}
quint16 le16(const char* p) {
    quint16 v;
    std::memcpy(&v, p, 2);
    return v;
}

// gbak's verbose lines, after the "gbak:" in front of each.
const QRegularExpression& dataForTable() {
    static const QRegularExpression kPattern(
        QStringLiteral("^\\s*(?:writing|restoring) data for table (.+?)\\s*$"));
    return kPattern;
}
const QRegularExpression& recordsLine() {
    static const QRegularExpression kPattern(
        QStringLiteral("^\\s*(\\d+) records (?:written|restored)\\s*$"));
    return kPattern;
}
const QRegularExpression& indexDefinition() {
    static const QRegularExpression kPattern(QStringLiteral("^\\s*restoring index (.+?)\\s*$"));
    return kPattern;
}
// The other lines a verbose run adds, which only tell what it does next.
const QRegularExpression& verboseOnly() {
    static const QRegularExpression kPattern(QStringLiteral(
        "^\\s*(?:writing |restoring |committing |activating |updating |starting |started |"
        "readied |opened |fixing |finishing|creating |created |closing |adjusting |adding |"
        "transportable backup|backup version is|backup file is|database .* has a page size)"));
    return kPattern;
}
const QRegularExpression& indexBuild() {
    static const QRegularExpression kPattern(
        QStringLiteral("^\\s*activating and creating deferred index (.+?)\\s*$"));
    return kPattern;
}

}  // namespace

namespace {
bool g_measuring = true;
}

void setProgressMeasuring(bool on) {
    g_measuring = on;
}

bool progressMeasuring() {
    return g_measuring;
}

// Combines two sources: the engine gives the table names and their pointer pages, and the file
// itself gives the data pages. A failure on the header, the attachment or a pointer page gives up
// the whole measurement, since partial sizes would distort every table's weight.
std::optional<QList<TableSize>> measureTables(const QString& databaseFile,
                                              const QString& attachName, const QString& user,
                                              const QString& password, FbClient& client) {
    QFile file(databaseFile);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray header = file.read(64);
    if (header.size() < 64 || header[0] != 1) return std::nullopt;
    const int pageSize = le16(header.constData() + kHeaderPageSizeAt);
    // The top bit is a flag, not part of the version: 0x800C becomes 12.
    const int ods = le16(header.constData() + kHeaderOdsAt) & 0x7fff;
    if ((ods != 12 && ods != 13) || pageSize < 1024 || pageSize > 65536) return std::nullopt;

    SqlResult pages;
    try {
        FbAttachment att(client);
        att.attach(attachName, user, password);
        // The order matters: it keeps the pointer pages of one table next to each other, which the
        // loop below needs to tell where a new table begins.
        pages = att.execute(QStringLiteral(
            "SELECT r.RDB$RELATION_NAME AS NAME, p.RDB$PAGE_NUMBER AS PG "
            "FROM RDB$RELATIONS r JOIN RDB$PAGES p ON p.RDB$RELATION_ID = r.RDB$RELATION_ID "
            "WHERE p.RDB$PAGE_TYPE = 4 AND COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 "
            "AND r.RDB$VIEW_BLR IS NULL ORDER BY p.RDB$RELATION_ID, p.RDB$PAGE_SEQUENCE"));
        att.detach();
    } catch (const Error&) {
        return std::nullopt;
    }

    QList<TableSize> tables;
    QHash<QString, QList<quint32>> dataPages;
    QByteArray page(pageSize, '\0');
    // Each call overwrites the one shared buffer from its start, so a page's fields must be read
    // out before the next call. A short read counts as a failure.
    auto readPage = [&](quint32 number, qint64 bytes) {
        // Widened before the multiplication: page 300000 of 16384 bytes starts near 4.9 billion,
        // beyond 32 bits.
        return file.seek(qint64(number) * pageSize) && file.read(page.data(), bytes) == bytes;
    };
    for (int i = 0; i < pages.rowCount(); ++i) {
        const QString name = pages.value(i, QStringLiteral("NAME")).toString().trimmed();
        const quint32 number = pages.value(i, QStringLiteral("PG")).toUInt();
        // A table with several pointer pages comes as several rows but gets one entry; its data
        // pages gather in one list.
        if (tables.isEmpty() || tables.last().name != name) tables.append({name, 0, 0});
        if (!readPage(number, pageSize) || page[0] != kPointerPageType) return std::nullopt;
        // The count comes from the file, so it is capped at what fits on the page: (8192 - 32) / 4
        // = 2040 slots for a page of 8192 bytes. The loop then stays inside the buffer.
        const int count = std::min<int>(le16(page.constData() + kPointerCountAt),
                                        (pageSize - kPointerSlotsAt) / 4);
        QList<quint32>& list = dataPages[name];
        for (int s = 0; s < count; ++s) {
            const quint32 dp = le32(page.constData() + kPointerSlotsAt + 4 * s);
            // A zero slot names no data page and would add to the table's weight.
            if (dp != 0) list << dp;
        }
    }
    for (TableSize& t : tables) {
        const QList<quint32>& list = dataPages[t.name];
        t.pages = static_cast<double>(list.size());
        if (list.isEmpty()) continue;
        // Rows per page from pages spread over the table.
        const int samples = std::min<int>(kSampledPages, static_cast<int>(list.size()));
        double recordSlots = 0;
        int sampled = 0;
        for (int s = 0; s < samples; ++s) {
            // Evenly spaced picks: with 480 pages and 48 samples, s = 1 takes entry 10 and s = 47
            // entry 470. A table of 48 pages or fewer has each page read once.
            const quint32 dp = list[static_cast<qsizetype>(s) * list.size() / samples];
            // The first 32 bytes are enough to hold the type and the slot count. A page that fails
            // here only drops out of the sample; the measurement goes on.
            if (!readPage(dp, 32) || page[0] != kDataPageType) continue;
            recordSlots += le16(page.constData() + kDataCountAt);
            ++sampled;
        }
        // 2400 slots on 48 sampled pages make 50 a page, so 480 pages give 24000 rows. Without a
        // usable sample the estimate stays 0, and rawFraction then credits the table only once it
        // is finished.
        if (sampled > 0) t.records = recordSlots / sampled * t.pages;
    }
    return tables;
}

GbakMeter::GbakMeter(Kind kind) : kind_(kind) {
    clock_.start();
}

void GbakMeter::setTables(const QList<TableSize>& tables) {
    tables_ = tables;
    totalPages_ = 0;
    for (const TableSize& t : tables_) totalPages_ += t.pages;
}

void GbakMeter::setPosition(qint64 position, qint64 size) {
    position_ = position;
    size_ = size;
    noteTableBytes();
}

void GbakMeter::setEngineReads(qint64 bytes) {
    reads_ = bytes;
}

// Sets the bytes read since the current table's data began on that table's indices, which are
// those from tableIndicesFrom_ to the end. Outside a table's data the last value stays, so later
// reading is not charged to it.
void GbakMeter::noteTableBytes() {
    if (!inData_ || position_ < 0) return;
    for (qsizetype i = tableIndicesFrom_; i < indices_.size(); ++i)
        indices_[i].tableBytes = std::max(0.0, static_cast<double>(position_ - tableStart_));
}

// The pointer leads into tables_ and is good only until the next setTables.
const TableSize* GbakMeter::sizeOf(const QString& table) const {
    for (const TableSize& t : tables_)
        if (t.name == table) return &t;
    return nullptr;
}

// The specific patterns must be tried before verboseOnly, whose "writing ", "restoring ",
// "creating " and "activating " would also match their lines and swallow them without updating the
// state.
bool GbakMeter::takeLine(const QString& rawLine) {
    if (!rawLine.startsWith(QLatin1String("gbak:"))) return false;
    const QString line = rawLine.mid(5);
    // Errors, warnings and prompts stay in the log; a table's name may hold
    // any word and is no sign of one.
    switch (classifyGbakLine(rawLine)) {
        case GbakLine::Error:
        case GbakLine::Warning:
        case GbakLine::VolumePrompt:
            return false;
        case GbakLine::NormalEnd:
        case GbakLine::Other:
            break;
    }

    QRegularExpressionMatch m = dataForTable().match(line);
    if (m.hasMatch()) {
        // The next table's start ends the one before. Its full pages are credited now, however far
        // its row estimate was off.
        if (inData_ && kind_ == Kind::Backup) {
            if (const TableSize* t = sizeOf(table_)) donePages_ += t->pages;
        }
        table_ = m.captured(1);
        tableRows_ = 0;
        inData_ = true;
        counts_.append({table_, 0});
        if (kind_ == Kind::Restore) {
            // The indices announced since the last table belong to this one. With three known and
            // two pending, the new ones take places 3 and 4, and tableIndicesFrom_ becomes 3.
            tableIndicesFrom_ = indices_.size();
            for (int i = 0; i < pendingIndices_; ++i) indices_.append(IndexWork{});
            tableStart_ = std::max<qint64>(position_, 0);
            pendingIndices_ = 0;
        }
        return true;
    }
    m = recordsLine().match(line);
    if (m.hasMatch()) {
        // The reported number replaces the last one and is not added to it: the lines give a
        // running total for the table.
        tableRows_ = m.captured(1).toLongLong();
        if (inData_ && !counts_.isEmpty()) counts_.last().rows = tableRows_;
        // The indices defined for this table grow with it.
        for (qsizetype i = tableIndicesFrom_; i < indices_.size(); ++i)
            indices_[i].rows = static_cast<double>(tableRows_);
        noteTableBytes();
        return true;
    }
    if (kind_ == Kind::Restore) {
        m = indexDefinition().match(line);
        if (m.hasMatch()) {
            // Defined after the data of the table before, for the table after.
            inData_ = false;
            ++pendingIndices_;
            return true;
        }
        if (line.trimmed() == QLatin1String("creating indexes")) {
            inData_ = false;
            indexPhase_ = true;
            // Works on a copy, because rawFraction still needs the full list in indices_ for the
            // total index work.
            indexQueue_ = indices_;
            table_.clear();
            return true;
        }
        m = indexBuild().match(line);
        if (m.hasMatch()) {
            // The index before this one is built.
            if (building_ && !indexQueue_.isEmpty()) indexDone_ += indexQueue_.takeFirst().rows;
            building_ = true;
            // Baseline for the index now starting; rawFraction counts only what is read after it.
            buildStartReads_ = reads_;
            table_ = QStringLiteral("index ") + m.captured(1);
            return true;
        }
        return verboseOnly().match(line).hasMatch();
    }
    if (!verboseOnly().match(line).hasMatch()) return false;
    // Index lines leave the table current, so its pages are not credited yet. Any other verbose
    // line closes it, and clearing inData_ keeps those pages from being added a second time.
    if (kind_ == Kind::Backup && inData_ &&
        !line.trimmed().startsWith(QLatin1String("writing index"))) {
        // The data is over (triggers, constraints and the rest follow).
        if (const TableSize* t = sizeOf(table_)) donePages_ += t->pages;
        inData_ = false;
        table_.clear();
    }
    return true;
}

std::optional<double> GbakMeter::rawFraction() const {
    if (kind_ == Kind::Backup) {
        if (totalPages_ <= 0) return std::nullopt;
        double done = donePages_;
        if (inData_) {
            if (const TableSize* t = sizeOf(table_)) {
                // Capped because the row count is an estimate: 500 rows written of 2000 estimated
                // credit 25 of 100 pages, and 2500 rows still credit only 100.
                const double within =
                    t->records > 0 ? std::min(1.0, static_cast<double>(tableRows_) / t->records)
                                   : 0.0;
                done += t->pages * within;
            }
        }
        return done / totalPages_;
    }
    if (position_ < 0 || size_ <= 0) return std::nullopt;
    const double data = static_cast<double>(size_);
    double indexRows = 0;
    for (const IndexWork& i : indices_) indexRows += i.rows;
    if (!indexPhase_) {
        // The indices of the tables still to come are not known yet: assume
        // they take the same share of the rest as those known take of the
        // part read.
        const double read = std::min(data, static_cast<double>(position_));
        if (read <= 0) return 0.0;
        // Scales the index work known so far up to the whole file. With 100 MB of 400 MB read and
        // a million index rows (106 MB of work), the total index work is taken as 424 MB, and the
        // fraction is 100 / 824, about 0.12.
        const double indexWork = indexRows * kIndexRowBytes * data / read;
        return read / (data + indexWork);
    }
    // The index being built: what the engine has read since it began (its
    // table, then its sort's runs), against what such a build reads.
    double building = 0;
    // The first in the queue is the index being built; it leaves only when the next build starts.
    // Without read figures it counts as 0 until then.
    if (building_ && !indexQueue_.isEmpty() && reads_ >= 0 && buildStartReads_ >= 0) {
        const IndexWork& i = indexQueue_.first();
        if (i.tableBytes > 0)
            building = i.rows * std::min(1.0, static_cast<double>(reads_ - buildStartReads_) /
                                                  (i.tableBytes * kIndexReadsPerByte));
    }
    // The data counts as fully read by now. For 400 MB of data and three indices of a million rows
    // each, one index built gives (400 + 106) / (400 + 318), about 0.70.
    return (data + (indexDone_ + building) * kIndexRowBytes) / (data + indexRows * kIndexRowBytes);
}

// Each call may raise shown_, the highest figure given so far. A finished run reports 1 even when
// nothing was measured.
std::optional<double> GbakMeter::fraction() {
    std::optional<double> f = rawFraction();
    if (finished_) {
        shown_ = 1.0;
        return 1.0;
    }
    if (!f) return std::nullopt;
    // Never back, and never the whole before the end.
    shown_ = std::max(shown_, std::min(*f, 0.99));
    return shown_;
}

ProgressReport GbakMeter::report(const QString& operation) {
    ProgressReport r;
    r.operation = operation;
    r.fraction = fraction();
    r.table = table_;
    r.elapsedMs = clock_.elapsed();
    r.finished = finished_;
    // Too early a figure would make the estimate jump, and a fraction of 0 would divide by zero.
    // At 0.25 after 30 seconds, 30000 * 0.75 / 0.25 gives 90 seconds left.
    if (r.fraction && !finished_ && *r.fraction >= 0.02 && r.elapsedMs >= 2000)
        r.msLeft = static_cast<qint64>(static_cast<double>(r.elapsedMs) * (1.0 - *r.fraction) /
                                       *r.fraction);
    return r;
}

}  // namespace nrv
