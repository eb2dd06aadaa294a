/*
 * Turns a backup stream into zstd frames and back, one buffer at a time, so memory use does not
 * grow with the backup. On the way out, write() and finish() both go through pump(), which passes
 * each filled buffer to the caller's function and stops at its first error text. On the way in,
 * openFile() must come first; QIODevice then calls readData(), which refills its input from the
 * file and decodes until it has bytes to return. Whether the file ended properly is judged from
 * the decoder's last answer, not from the file's size.
 */
#include "CompressedBackup.h"

#include <zstd.h>

#include <QByteArray>
#include <vector>

namespace nrv {

namespace {

// The first four bytes of every zstd frame, little-endian 0xFD2FB528.
constexpr unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
// A skippable frame, little-endian 0x184D2A50 to 0x184D2A5F: pzstd starts
// each of its frames with one that tells the frame's size.
constexpr unsigned char kSkippableMagic[] = {0x50, 0x2a, 0x4d, 0x18};

QString zstdError(size_t code) {
    return QString::fromLatin1(ZSTD_getErrorName(code));
}

}  // namespace

// A file that cannot be opened or has fewer than four bytes counts as not compressed.
bool isCompressedFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(sizeof kZstdMagic);
    if (head.size() != sizeof kZstdMagic) return false;
    const auto byte = [&head](int i) { return static_cast<unsigned char>(head[i]); };
    bool frame = true;
    // The low four bits of the first byte may vary: 0x5e & 0xf0 gives 0x50 and matches, 0x60 does
    // not.
    bool skippable = (byte(0) & 0xf0) == kSkippableMagic[0];
    for (int i = 0; i < 4; ++i) {
        frame = frame && byte(i) == kZstdMagic[i];
        if (i > 0) skippable = skippable && byte(i) == kSkippableMagic[i];
    }
    return frame || skippable;
}

struct ZstdWriter::State {
    ZSTD_CCtx* cctx = nullptr;
    std::vector<char> buffer;
    bool finished = false;
};

ZstdWriter::ZstdWriter(Out out, int level) : out_(std::move(out)), state_(new State) {
    state_->cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(state_->cctx, ZSTD_c_compressionLevel, level);
    // The checksum stored with the frame makes the decoder report an error when the decoded bytes
    // differ from those compressed.
    ZSTD_CCtx_setParameter(state_->cctx, ZSTD_c_checksumFlag, 1);
    // One worker of its own: the engine's output is taken while the last
    // piece is still being compressed. A library built without threads
    // refuses it and compresses here, which only costs time.
    ZSTD_CCtx_setParameter(state_->cctx, ZSTD_c_nbWorkers, 1);
    state_->buffer.resize(ZSTD_CStreamOutSize());
}

ZstdWriter::~ZstdWriter() {
    ZSTD_freeCCtx(state_->cctx);
}

QString ZstdWriter::pump(const char* data, qsizetype size, bool end) {
    if (!state_->cctx) return QStringLiteral("the compressor could not be set up");
    ZSTD_inBuffer in{data, static_cast<size_t>(size), 0};
    for (;;) {
        ZSTD_outBuffer out{state_->buffer.data(), state_->buffer.size(), 0};
        const size_t left =
            ZSTD_compressStream2(state_->cctx, &out, &in, end ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left))
            return QStringLiteral("Cannot compress the backup: ") + zstdError(left);
        if (out.pos > 0) {
            const QString failure = out_(state_->buffer.data(), static_cast<qsizetype>(out.pos));
            if (!failure.isEmpty()) return failure;
        }
        // When ending, zstd returns 0 only once the whole frame is flushed. Otherwise it is enough
        // that the input was taken in; compressed bytes may stay inside zstd until a later call.
        if (end ? left == 0 : in.pos == in.size) return {};
    }
}

QString ZstdWriter::write(const char* data, qsizetype size) {
    if (state_->finished) return QStringLiteral("Cannot compress the backup: already finished");
    return size > 0 ? pump(data, size, false) : QString();
}

QString ZstdWriter::finish() {
    if (state_->finished) return {};
    state_->finished = true;
    return pump(nullptr, 0, true);
}

struct ZstdReader::State {
    ZSTD_DCtx* dctx = nullptr;
    std::vector<char> input;
    // Its src points into the input vector, so that vector must not be resized after the
    // constructor.
    ZSTD_inBuffer in{nullptr, 0, 0};
    // What the last call said of the frame: 0 once a frame is whole.
    size_t frameLeft = 0;
    // Set by the first decoding call that succeeds, even if no frame is whole yet; it stays false
    // for an empty file.
    bool anyFrame = false;
    bool fileEnded = false;
};

void ZstdReader::fail(const QString& fault) {
    fault_ = fault;
    setErrorString(
        QStringLiteral("The compressed backup %1 is unusable: %2").arg(file_.fileName(), fault));
}

ZstdReader::ZstdReader(const QString& path) : file_(path), state_(new State) {
    state_->dctx = ZSTD_createDCtx();
    state_->input.resize(ZSTD_DStreamInSize());
    state_->in.src = state_->input.data();
}

ZstdReader::~ZstdReader() {
    ZSTD_freeDCtx(state_->dctx);
}

bool ZstdReader::openFile() {
    if (!file_.open(QIODevice::ReadOnly)) {
        setErrorString(
            QStringLiteral("Cannot read %1: %2").arg(file_.fileName(), file_.errorString()));
        return false;
    }
    size_ = file_.size();
    return open(QIODevice::ReadOnly);
}

// Turns true only after a read has met the end, so it can still be false just after the last byte
// was delivered.
bool ZstdReader::atEnd() const {
    return ended_ && QIODevice::bytesAvailable() == 0;
}

qint64 ZstdReader::readData(char* data, qint64 maxSize) {
    if (ended_ || maxSize <= 0) return ended_ ? -1 : 0;
    State& s = *state_;
    ZSTD_outBuffer out{data, static_cast<size_t>(maxSize), 0};
    // A frame header or a skippable frame yields no output, so decoding goes on until there is at
    // least one byte.
    while (out.pos == 0) {
        if (s.in.pos == s.in.size && !s.fileEnded) {
            const qint64 n = file_.read(s.input.data(), static_cast<qint64>(s.input.size()));
            if (n < 0) {
                setErrorString(QStringLiteral("Cannot read %1: %2")
                                   .arg(file_.fileName(), file_.errorString()));
                return -1;
            }
            if (n == 0) s.fileEnded = true;
            taken_ += n;
            s.in.size = static_cast<size_t>(n);
            s.in.pos = 0;
        }
        const bool noMoreInput = s.in.pos == s.in.size && s.fileEnded;
        // A file may hold several frames, so a finished frame ends the data only when the input is
        // used up too.
        if (noMoreInput && (!s.anyFrame || s.frameLeft == 0)) {
            if (!s.anyFrame) {
                fail(QStringLiteral("the compressed data is cut short"));
                return -1;
            }
            ended_ = true;
            return -1;
        }
        // Called without input at the end too: what the decoder still holds
        // of a frame it was given whole comes out then.
        const size_t left = ZSTD_decompressStream(s.dctx, &out, &s.in);
        if (ZSTD_isError(left)) {
            fail(QStringLiteral("the compressed data is damaged: ") + zstdError(left));
            return -1;
        }
        s.anyFrame = true;
        s.frameLeft = left;
        // With neither input nor output the frame can never be completed; without this exit the
        // loop would not end.
        if (noMoreInput && out.pos == 0) {
            fail(QStringLiteral("the compressed data is cut short"));
            return -1;
        }
    }
    return static_cast<qint64>(out.pos);
}

}  // namespace nrv
