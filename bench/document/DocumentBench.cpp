// Store and reload a configuration container whose company table holds
// 10,000 companies, and in the same run let nlohmann/json parse and dump the
// same documents.
//
//   build/bench/document/bench_document
//
// Our figures: Store/* (serialise, and serialise + atomic write of the file),
// Reload/* (parse + build tables from memory, and read the file + parse +
// build). nlohmann figures: File/* work on the container document as the
// file holds it (the company table stays one long hexadecimal string);
// Nested/* also decode or encode the company table's own document inside it,
// which is the work our store and reload do.
#include <benchmark/benchmark.h>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <nlohmann/json.hpp>

#include "config/Container.h"
#include "config/MemTable.h"

using namespace nrv;
using json = nlohmann::ordered_json;

namespace {

// Reload_ReadFileParseAndBuildTables aborts unless it gets exactly this many rows back, so the
// constant is both the size of the input and the expected result.
constexpr int kCompanies = 10000;

// The order of the fields is a contract with fillCompanies, which passes its values by position. A
// field added, moved or removed here needs the same change in the row built there.
void companyLayout(MemTable& t) {
    t.setTableName("tblCompanies_");
    t.setFieldDefs({{"CompanyName", FieldType::AnsiString, 50},
                    {"CompanyColour", FieldType::Int32},
                    {"ComputerName", FieldType::AnsiString, 50},
                    {"DatabasePath", FieldType::AnsiString, 500},
                    {"ConnectionKey1", FieldType::AnsiString, 50},
                    {"ConnectionKey2", FieldType::AnsiString, 50},
                    {"RemoteDatabase", FieldType::Boolean},
                    {"Default", FieldType::Boolean},
                    {"FBClientDll", FieldType::AnsiString, 255},
                    {"RecID", FieldType::Int32, 0, true},
                    {"DBUser", FieldType::AnsiString, 50},
                    {"DBPass", FieldType::AnsiString, 50}});
    t.useStoredTableRules();
    t.open();
}

// Each value depends on the row number alone, with no random source, so two runs of the program
// work on identical rows and their figures can be compared.
void fillCompanies(MemTable& t) {
    t.beginBulkLoad();
    for (int i = 0; i < kCompanies; ++i) {
        // Rows 0, 3, 6 and so on are remote: they get a host with a port, a short database name
        // and both keys. The others get a server name, a Windows path and nulls for the keys, so
        // the table mixes long, short and null fields.
        const bool remote = i % 3 == 0;
        // Padding keeps names and paths equally long within each kind of row: 42 becomes 00042 and
        // the last row is 09999. That holds up to 100,000 companies.
        const QString n = QString::number(i).rightJustified(5, QLatin1Char('0'));
        // The unsigned factor turns i into an unsigned number, so the product wraps instead of
        // overflowing a signed int; the mask then keeps the low 24 bits, which gives 0x3779B1 for
        // row 1. Backslashes in the paths and the quote in the password must be escaped in JSON,
        // so the data exercises that work too. RecID is i + 1 and thus runs from 1 to 10000.
        t.appendLoadedRow({
            QStringLiteral("Company %1 Ltd").arg(n),
            (i * 2654435761u) & 0xFFFFFF,
            remote ? QStringLiteral("remote%1.example.net:8080").arg(i % 7)
                   : QStringLiteral("SERVER%1/3050").arg(i % 5),
            remote ? QStringLiteral("db%1").arg(n)
                   : QStringLiteral("C:\\Data\\Norvane\\Company%1\\NORVANE.FDB").arg(n),
            remote ? QVariant(QStringLiteral("6F9619FF8B86D011B42D00CF4FC9%1").arg(n)) : QVariant(),
            remote ? QVariant(QStringLiteral("K2-%1").arg(n)) : QVariant(),
            remote,
            i == 0,
            i % 10 == 0 ? QVariant(QStringLiteral("C:\\Program Files\\Firebird\\fbclient.dll"))
                        : QVariant(),
            i + 1,
            i % 4 == 0 ? QVariant(QStringLiteral("SYSDBA")) : QVariant(),
            i % 4 == 0 ? QVariant(QStringLiteral("pass\"word/%1").arg(i)) : QVariant(),
        });
    }
    t.endBulkLoad();
}

// The whole configuration: the large company table and the three small ones.
struct Setup {
    // Members are destroyed in reverse order, so the folder outlives the container and the table
    // declared after it.
    QTemporaryDir dir;
    ConfigContainer config;
    MemTable companies;
    // The file's content as the constructor wrote it. The in-memory reload and the nlohmann
    // benchmarks parse this copy, and setBytes takes its size; later writes of the file do not
    // refresh it.
    QByteArray fileBytes;

    // Builds the four tables, saves them into one container and reads the resulting file back, so
    // that all benchmarks start from the same bytes.
    Setup() {
        config.filePath = dir.filePath(QStringLiteral("nrvconfig.cfg"));
        companyLayout(companies);
        fillCompanies(companies);

        MemTable general(QStringLiteral("tblGeneral_"));
        general.setFieldDefs(
            {{"SelectCompany", FieldType::Boolean}, {"RecID", FieldType::Int32, 0, true}});
        general.open();
        general.appendLoadedRow({false, 1});
        MemTable firebird(QStringLiteral("tblFirebird_"));
        firebird.setFieldDefs({{"SingleUser", FieldType::Boolean},
                               {"UseAlternate", FieldType::Boolean},
                               {"DBUser", FieldType::AnsiString, 50},
                               {"DBPass", FieldType::AnsiString, 50},
                               {"RecID", FieldType::Int32, 0, true}});
        firebird.open();
        firebird.appendLoadedRow({false, false, QVariant(), QVariant(), 1});
        MemTable overrides(QStringLiteral("tblOverrides_"));
        overrides.setFieldDefs({{"OverrideDescription", FieldType::AnsiString, 200},
                                {"OverrideName", FieldType::AnsiString, 50},
                                {"OverrideValue", FieldType::AnsiString, 5000},
                                {"RecID", FieldType::Int32, 0, true}});
        overrides.open();
        for (int i = 0; i < 20; ++i)
            overrides.appendLoadedRow({QStringLiteral("Override %1").arg(i),
                                       QStringLiteral("OVR%1").arg(i), QString(), i + 1});

        // The first three saves change the container in memory only; the last one, with default
        // options, also writes the file. GENERAL must therefore stay last: a table saved after it
        // with toFile off would be missing from fileBytes.
        saveTableToContainer(companies, QStringLiteral("COMPANIES"), config, {.toFile = false});
        saveTableToContainer(firebird, QStringLiteral("FIREBIRD"), config, {.toFile = false});
        saveTableToContainer(overrides, QStringLiteral("OVERRIDES"), config, {.toFile = false});
        saveTableToContainer(general, QStringLiteral("GENERAL"), config);
        QFile f(config.filePath);
        // Without this stop a failed save would leave fileBytes empty, and the parsing benchmarks
        // would have no document to work on.
        if (!f.open(QIODevice::ReadOnly)) abort();
        fileBytes = f.readAll();
    }
};

// The static object is built on the first call and shared by all benchmarks. Each benchmark calls
// this before its timed loop, so building the 10,000 rows does not count in its time.
Setup& setup() {
    static Setup s;
    return s;
}

// Filled at compile time, so fromHex needs one lookup per digit and no branches. Both cases are
// covered, 'C' and 'c' giving 12; other characters stay 0 and cannot be told from the digit 0.
constexpr std::array<unsigned char, 256> kNibble = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<unsigned char>(c);
    for (int c = 0; c < 6; ++c) t['A' + c] = t['a' + c] = static_cast<unsigned char>(10 + c);
    return t;
}();

// Two digits make one byte: "4A" gives 4 << 4 | 10, which is 0x4A. The output length is rounded
// down, so a single digit left at the end is ignored and empty input gives an empty string.
std::string fromHex(const std::string& hex) {
    std::string out(hex.size() / 2, '\0');
    // The casts to unsigned char keep the table index between 0 and 255; where char is signed, a
    // byte above 0x7F would otherwise become a negative index.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((kNibble[static_cast<unsigned char>(hex[2 * i])] << 4) |
                                   kNibble[static_cast<unsigned char>(hex[2 * i + 1])]);
    return out;
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, so that the shift yields 0 to 15: byte 0xE9 gives the digits E and 9. A
        // negative char would index in front of the digit table.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 0xF];
    }
    return out;
}

// Returns a reference into doc, which lets NlohmannNested_Dump write new hex strings in place. On
// a non-const document operator[] creates a missing key as null rather than throwing, so with a
// different layout the loops over the rows would run zero times.
json& rowsOf(json& doc) {
    return doc["FDBS"]["Manager"]["TableList"][0]["RowList"];
}

// Call it after the timed loop, when the iteration count is final. Every benchmark is credited
// with the size of the file per iteration, whatever it really touches, so the throughput figures
// share one base.
void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * setup().fileBytes.size());
    state.counters["file_kB"] = double(setup().fileBytes.size()) / 1024;
}

// ---- ours -----------------------------------------------------------------------

void Store_Serialise(benchmark::State& state) {
    // The container is shared, but each iteration stores the same unchanged company rows, so later
    // benchmarks find the same content.
    Setup& s = setup();
    for (auto _ : state) {
        saveTableToContainer(s.companies, QStringLiteral("COMPANIES"), s.config, {.toFile = false});
        benchmark::DoNotOptimize(s.config.toFileBytes());
    }
    setBytes(state);
}

void Store_SerialiseAndWriteFile(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) saveTableToContainer(s.companies, QStringLiteral("COMPANIES"), s.config);
    setBytes(state);
}

void Reload_ParseAndBuildTables(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // Container and table are new in every iteration, so nothing loaded earlier is reused.
        // Their destruction falls inside the loop and is part of the measured time.
        ConfigContainer c;
        c.readDocument(s.fileBytes, {QStringLiteral("COMPANIES")});
        MemTable companies;
        if (!loadTableFromContainer(companies, QStringLiteral("COMPANIES"), c)) abort();
        benchmark::DoNotOptimize(companies.allRecordCount());
    }
    setBytes(state);
}

void Reload_ReadFileParseAndBuildTables(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        ConfigContainer c;
        c.readFile(s.config.filePath, {QStringLiteral("COMPANIES")});
        MemTable companies;
        if (!loadTableFromContainer(companies, QStringLiteral("COMPANIES"), c)) abort();
        // Guards against a fast figure from an incomplete load; the count is cheap beside the
        // parsing.
        if (companies.allRecordCount() != kCompanies) abort();
    }
    setBytes(state);
}

// ---- nlohmann/json --------------------------------------------------------------------

void NlohmannFile_Parse(benchmark::State& state) {
    const QByteArray& bytes = setup().fileBytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(bytes.constBegin(), bytes.constEnd()));
    setBytes(state);
}

void NlohmannFile_Dump(benchmark::State& state) {
    const QByteArray& bytes = setup().fileBytes;
    // Parsed once outside the loop, so only dump() is timed.
    const json doc = json::parse(bytes.constBegin(), bytes.constEnd());
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
    setBytes(state);
}

void NlohmannNested_Parse(benchmark::State& state) {
    const QByteArray& bytes = setup().fileBytes;
    for (auto _ : state) {
        json outer = json::parse(bytes.constBegin(), bytes.constEnd());
        for (json& row : rowsOf(outer)) {
            // TableData is a JSON document written as hexadecimal text, so it must be decoded to
            // bytes before the second parse.
            const std::string data = fromHex(row["Original"]["TableData"].get<std::string>());
            benchmark::DoNotOptimize(json::parse(data));
        }
    }
    setBytes(state);
}

void NlohmannNested_Dump(benchmark::State& state) {
    const QByteArray& bytes = setup().fileBytes;
    json outer = json::parse(bytes.constBegin(), bytes.constEnd());
    // Kept in row order: inner[i] belongs to row i, and the timed loop relies on that when it puts
    // the hex back.
    std::vector<json> inner;
    for (json& row : rowsOf(outer))
        inner.push_back(json::parse(fromHex(row["Original"]["TableData"].get<std::string>())));
    for (auto _ : state) {
        // Each iteration overwrites TableData from the unchanged inner documents, so every round
        // encodes the same input and yields the same output.
        json& rows = rowsOf(outer);
        for (size_t i = 0; i < inner.size(); ++i)
            rows[i]["Original"]["TableData"] = toHex(inner[i].dump());
        benchmark::DoNotOptimize(outer.dump());
    }
    setBytes(state);
}

}  // namespace

// Benchmarks run in the order of registration unless told otherwise, so this first one triggers
// the building of the shared setup. The unit affects only how times are printed.
BENCHMARK(Store_Serialise)->Unit(benchmark::kMillisecond);
BENCHMARK(Store_SerialiseAndWriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannFile_Dump)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannNested_Dump)->Unit(benchmark::kMillisecond);
BENCHMARK(Reload_ParseAndBuildTables)->Unit(benchmark::kMillisecond);
BENCHMARK(Reload_ReadFileParseAndBuildTables)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannFile_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannNested_Parse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
