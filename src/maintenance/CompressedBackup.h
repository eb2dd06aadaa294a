#pragma once

#include <QFile>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace nrv {

// Backups compressed with zstd ("ACME.FDB.20261215-020000.fbk.zst"), written
// while the engine produces them and read back while it restores them, so
// that no uncompressed copy ever lies on the disk.

inline constexpr const char* kCompressedBackupSuffix = ".zst";

// Whether the file starts as a zstd frame does (its magic number), or as a
// skippable frame (as pzstd's files do), whatever it is called: a
// compressed backup renamed to ".fbk" is still one.
bool isCompressedFile(const QString& path);

// Compresses what it is given and hands the compressed bytes to out as they
// are ready. The compression runs on a thread of zstd's own where the
// library has one, so the engine's output is not held up by it.
class ZstdWriter {
public:
    // Returns an empty text, or why the bytes could not be kept.
    using Out = std::function<QString(const char* data, qsizetype size)>;
    explicit ZstdWriter(Out out, int level = 1);
    ~ZstdWriter();
    ZstdWriter(const ZstdWriter&) = delete;
    ZstdWriter& operator=(const ZstdWriter&) = delete;

    QString write(const char* data, qsizetype size);
    // Ends the frame; nothing may be written after it.
    QString finish();

private:
    QString pump(const char* data, qsizetype size, bool end);

    Out out_;
    struct State;
    std::unique_ptr<State> state_;
};

// A compressed backup file read as its uncompressed bytes, for a restore
// through the service connection. Sequential; a damaged or cut frame is a
// read error naming the file.
class ZstdReader : public QIODevice {
public:
    explicit ZstdReader(const QString& path);
    ~ZstdReader() override;

    // Opens the file; false (with errorString) when it cannot be read.
    bool openFile();
    bool isSequential() const override { return true; }
    bool atEnd() const override;
    // The compressed file's size and how far it has been read, for the
    // restore's progress.
    qint64 compressedSize() const { return size_; }
    qint64 compressedTaken() const { return taken_.load(); }
    // Why what was read cannot be the whole backup ("the compressed data is
    // cut short", "… is damaged: <zstd's words>"), as against a file that
    // could not be read; empty while nothing of the kind was found.
    const QString& contentFault() const { return fault_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void fail(const QString& fault);

    QFile file_;
    struct State;
    std::unique_ptr<State> state_;
    qint64 size_ = 0;
    std::atomic<qint64> taken_{0};
    bool ended_ = false;
    QString fault_;
};

}  // namespace nrv
