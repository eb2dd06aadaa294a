// Reading speed of the table stream reader on the two shapes it meets: a
// report set whose records carry large layout blobs, and a long list of small
// records. Each is set against copying the same bytes once with memcpy in the
// same run, which is the ceiling for a reader that touches every byte.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QByteArray>
#include <QtEndian>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "config/MemTable.h"
#include "config/TableStream.h"

namespace {

class Writer {
public:
    void raw(const char* p, qsizetype n) { out_.append(p, n); }
    void u8(int v) { out_.append(static_cast<char>(v)); }
    template <typename T>
    void le(T v) {
        char b[sizeof(T)];
        qToLittleEndian<T>(v, b);
        out_.append(b, sizeof b);
    }
    void header() {
        raw("Ver", 3);
        const double version = 1.91;
        quint64 bits;
        std::memcpy(&bits, &version, sizeof bits);
        le<quint64>(bits);
    }
    void descriptor(const char* name, quint16 type, quint32 size) {
        le<quint32>(size);
        le<quint16>(type);
        le<quint16>(static_cast<quint16>(std::strlen(name) + 1));
        raw(name, static_cast<qsizetype>(std::strlen(name)) + 1);
    }
    void int32(qint32 v) {
        u8(1);
        le<qint32>(v);
    }
    void string(const QByteArray& s) {
        u8(1);
        le<quint32>(static_cast<quint32>(s.size()));
        out_.append(s);
    }
    void blob(const QByteArray& b) {
        le<quint32>(static_cast<quint32>(b.size()));
        out_.append(b);
    }
    QByteArray& bytes() { return out_; }

private:
    QByteArray out_;
};

// 1,000 report records, each with a 200 KiB layout.
const QByteArray& blobStream() {
    static const QByteArray stream = [] {
        Writer w;
        w.header();
        w.le<qint32>(4);
        w.descriptor("OUTPUTNAME", 1, 60);
        w.descriptor("OUTPUTLEVEL", 1, 20);
        w.descriptor("OUTPUTTYPE", 3, 4);
        w.descriptor("LAYOUTSTORAGE", 13, 0);
        QByteArray layout(200 * 1024, Qt::Uninitialized);
        quint32 x = 12345;
        for (char& c : layout) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        w.bytes().reserve(1000 * (layout.size() + 64) + 256);
        for (int i = 0; i < 1000; ++i) {
            w.string("Report " + QByteArray::number(i));
            w.string("System");
            w.int32(0);
            layout[i % layout.size()] = static_cast<char>(i);  // no two alike
            w.blob(layout);
        }
        return w.bytes();
    }();
    return stream;
}

// 200,000 company-like records of short strings and integers.
const QByteArray& smallStream() {
    static const QByteArray stream = [] {
        Writer w;
        w.header();
        w.le<qint32>(5);
        w.descriptor("CompanyName", 1, 50);
        w.descriptor("CompanyColour", 3, 4);
        w.descriptor("ComputerName", 1, 50);
        w.descriptor("DatabasePath", 1, 255);
        w.descriptor("RecordNo", 3, 4);
        for (int i = 0; i < 200000; ++i) {
            w.string("Company \xe9 " + QByteArray::number(i));
            w.int32(i * 7);
            w.string("server" + QByteArray::number(i % 50));
            w.string("C:\\Data\\Companies\\COMPANY" + QByteArray::number(i) + ".FDB");
            w.int32(i);
        }
        return w.bytes();
    }();
    return stream;
}

void read(benchmark::State& state, const QByteArray& stream, qsizetype records,
          bool warmUp = false) {
    if (warmUp) {
        nrv::MemTable table;
        nrv::readTableStream(stream, table);
    }
    for (auto _ : state) {
        nrv::MemTable table;
        nrv::readTableStream(stream, table);
        if (table.allRecordCount() != records) {
            state.SkipWithError("wrong record count");
            break;
        }
        benchmark::DoNotOptimize(table);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

// Copy into memory mapped and touched once before the timing: the memory
// bandwidth of the machine.
void copyWarm(benchmark::State& state, const QByteArray& stream) {
    QByteArray target(stream.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), stream.constData(), static_cast<size_t>(stream.size()));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

// Copy into a newly allocated buffer each time: what the kernel charges for
// handing out fresh pages, which any reader that keeps what it reads pays.
void copyToNewMemory(benchmark::State& state, const QByteArray& stream) {
    for (auto _ : state) {
        QByteArray target(stream.size(), Qt::Uninitialized);
        std::memcpy(target.data(), stream.constData(), static_cast<size_t>(stream.size()));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

// From here on the allocator keeps freed memory (the default hands large
// blocks straight back to the kernel), so that a reader which loads
// repeatedly reuses mapped pages: this measures the reader's own work.
void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

void BM_ReadBlob_NewMemory(benchmark::State& s) {
    read(s, blobStream(), 1000);
}
void BM_MemcpyBlob_NewMemory(benchmark::State& s) {
    copyToNewMemory(s, blobStream());
}
void BM_ReadSmall_NewMemory(benchmark::State& s) {
    read(s, smallStream(), 200000);
}
void BM_MemcpySmall_NewMemory(benchmark::State& s) {
    copyToNewMemory(s, smallStream());
}
void BM_MemcpyBlob_Warm(benchmark::State& s) {
    copyWarm(s, blobStream());
}
void BM_MemcpySmall_Warm(benchmark::State& s) {
    copyWarm(s, smallStream());
}
void BM_ReadBlob_ReusedMemory(benchmark::State& s) {
    keepFreedMemory();
    read(s, blobStream(), 1000, true);
}
void BM_ReadSmall_ReusedMemory(benchmark::State& s) {
    keepFreedMemory();
    read(s, smallStream(), 200000, true);
}

// Registration order is run order: the allocator setting of the last two
// stays for the rest of the process.
BENCHMARK(BM_ReadBlob_NewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyBlob_NewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSmall_NewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySmall_NewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyBlob_Warm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySmall_Warm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBlob_ReusedMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSmall_ReusedMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's throughput, by wall clock and by CPU time of the thread,
// so that the summary can set reading and copying side by side. On a shared
// machine the CPU figure is the steadier one.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto bytes = r.counters.find("stream_bytes");
            if (r.error_occurred || bytes == r.counters.end() || r.iterations == 0) continue;
            const double total = bytes->second * static_cast<double>(r.iterations);
            rates_[r.run_name.function_name] = {total / r.real_accumulated_time / 1e6,
                                                total / r.cpu_accumulated_time / 1e6};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void summary() const {
        std::printf("\nMB/s (wall clock / thread CPU time); ratio = read / memcpy\n");
        std::printf("%-30s %19s %19s %15s\n", "stream, destination memory", "read", "memcpy",
                    "ratio");
        line("blob, new memory", "BM_ReadBlob_NewMemory", "BM_MemcpyBlob_NewMemory");
        line("blob, new memory", "BM_ReadBlob_NewMemory", "BM_MemcpyBlob_Warm", "vs warm memcpy");
        line("blob, reused memory", "BM_ReadBlob_ReusedMemory", "BM_MemcpyBlob_Warm");
        line("small records, new memory", "BM_ReadSmall_NewMemory", "BM_MemcpySmall_NewMemory");
        line("small records, reused memory", "BM_ReadSmall_ReusedMemory", "BM_MemcpySmall_Warm");
    }

private:
    struct Rate {
        double wall;
        double cpu;
    };
    void line(const char* label, const std::string& read, const std::string& copy,
              const char* note = "") const {
        const auto r = rates_.find(read);
        const auto c = rates_.find(copy);
        if (r == rates_.end() || c == rates_.end()) return;
        std::printf("%-30s %9.0f / %7.0f %9.0f / %7.0f %6.3f / %6.3f %s\n", label, r->second.wall,
                    r->second.cpu, c->second.wall, c->second.cpu, r->second.wall / c->second.wall,
                    r->second.cpu / c->second.cpu, note);
    }
    std::map<std::string, Rate> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}
