#include "common/Version.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "common/Error.h"
#include "common/platform/ElfVersion.h"

namespace nrv {

namespace {

// Layout constants of the PE format that the reader relies on.
constexpr quint16 kOptionalMagicPe32 = 0x10b;
constexpr quint16 kOptionalMagicPe32Plus = 0x20b;
constexpr quint32 kResourceDirectoryIndex = 2;
constexpr quint32 kRtVersion = 16;
constexpr quint32 kVsVersionInfoId = 1;
constexpr quint32 kHighBit = 0x80000000u;
constexpr quint32 kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr qint64 kFixedFileInfoSize = 52;
// A version block's length is a 16-bit field, so more is never needed.
constexpr qint64 kMaxVersionBlock = 0xFFFF;

quint16 le16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 le32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}

struct Section {
    quint32 virtualAddress;
    quint32 virtualSize;
    quint32 rawSize;
    quint32 rawPointer;
};

// Reads a program file through seeks; every read is checked against the
// device's size, so no offset or length taken from the file can reach
// outside it.
class PeVersionReader {
public:
    explicit PeVersionReader(QIODevice& device) : dev_(device), size_(device.size()) {}

    QString read() {
        uchar dos[64];
        if (!readAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return {};
        const qint64 peOffset = le32(dos + 0x3C);

        uchar fileHeader[24];
        if (!readAt(peOffset, fileHeader, sizeof fileHeader)) return {};
        if (std::memcmp(fileHeader, "PE\0\0", 4) != 0) return {};
        const quint16 sectionCount = le16(fileHeader + 6);
        const quint16 optionalSize = le16(fileHeader + 20);

        std::vector<uchar> opt(optionalSize);
        if (optionalSize < 2 || !readAt(peOffset + 24, opt.data(), optionalSize)) return {};
        qint64 rvaCountAt = 0;
        switch (le16(opt.data())) {
            case kOptionalMagicPe32:
                rvaCountAt = 92;
                break;
            case kOptionalMagicPe32Plus:
                rvaCountAt = 108;
                break;
            default:
                return {};
        }
        const qint64 resourceEntryAt = rvaCountAt + 4 + 8 * kResourceDirectoryIndex;
        if (resourceEntryAt + 8 > optionalSize) return {};
        if (le32(opt.data() + rvaCountAt) <= kResourceDirectoryIndex) return {};
        resourceRva_ = le32(opt.data() + resourceEntryAt);
        if (resourceRva_ == 0) return {};

        std::vector<uchar> table(size_t(sectionCount) * 40);
        if (!readAt(peOffset + 24 + optionalSize, table.data(), qint64(table.size()))) return {};
        for (quint16 i = 0; i < sectionCount; ++i) {
            const uchar* s = table.data() + size_t(i) * 40;
            sections_.push_back({le32(s + 12), le32(s + 8), le32(s + 16), le32(s + 20)});
        }

        // The resource tree has exactly three levels (type, name, language);
        // walking them one by one, with the kind of each entry checked, means
        // a directory that points back at itself cannot make the walk go on.
        const auto nameDir = findEntry(0, kRtVersion, true);
        if (!nameDir) return {};
        auto langDir = findEntry(*nameDir, kVsVersionInfoId, true);
        if (!langDir) langDir = findEntry(*nameDir, std::nullopt, true);
        if (!langDir) return {};
        const auto dataEntry = findEntry(*langDir, std::nullopt, false);
        if (!dataEntry) return {};

        uchar entry[16];
        if (!readRva(quint64(resourceRva_) + *dataEntry, entry, sizeof entry)) return {};
        const quint32 dataRva = le32(entry);
        const qint64 dataSize = std::min<qint64>(le32(entry + 4), kMaxVersionBlock);
        std::vector<uchar> block(size_t(std::max<qint64>(dataSize, 0)));
        if (dataSize < 6 || !readRva(dataRva, block.data(), dataSize)) return {};
        return fixedFileVersion(block.data(), dataSize);
    }

private:
    bool readAt(qint64 offset, void* out, qint64 length) {
        if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset) return false;
        if (!dev_.seek(offset)) return false;
        return dev_.read(static_cast<char*>(out), length) == length;
    }

    // Reads length bytes at a relative virtual address; they must all lie in
    // the file-backed part of one section.
    bool readRva(quint64 rva, void* out, qint64 length) {
        for (const Section& s : sections_) {
            const quint64 span = s.virtualSize ? s.virtualSize : s.rawSize;
            if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
            const quint64 delta = rva - s.virtualAddress;
            const quint64 backed = std::min<quint64>(span, s.rawSize);
            if (delta + quint64(length) > backed) return false;
            return readAt(qint64(s.rawPointer) + qint64(delta), out, length);
        }
        return false;
    }

    // Looks in the resource directory at dirOffset (from the resource root)
    // for the entry with the given id, or the first entry when id is empty.
    // Returns the offset that entry points to, provided it is a subdirectory
    // when wantDirectory is set and a data entry otherwise.
    std::optional<quint32> findEntry(quint32 dirOffset, std::optional<quint32> id,
                                     bool wantDirectory) {
        uchar head[16];
        const quint64 dirRva = quint64(resourceRva_) + dirOffset;
        if (!readRva(dirRva, head, sizeof head)) return std::nullopt;
        const quint32 named = le16(head + 12);
        const quint32 total = named + le16(head + 14);
        if (total == 0) return std::nullopt;
        std::vector<uchar> entries(size_t(total) * 8);
        if (!readRva(dirRva + 16, entries.data(), qint64(entries.size()))) return std::nullopt;
        for (quint32 i = id ? named : 0; i < total; ++i) {
            const uchar* e = entries.data() + size_t(i) * 8;
            if (id && le32(e) != *id) continue;
            const quint32 target = le32(e + 4);
            if (bool(target & kHighBit) != wantDirectory) return std::nullopt;
            return target & ~kHighBit;
        }
        return std::nullopt;
    }

    // VS_VERSIONINFO: wLength, wValueLength, wType, the key as a terminated
    // UTF-16 string, padding to 32 bits, then VS_FIXEDFILEINFO.
    static QString fixedFileVersion(const uchar* b, qint64 available) {
        const qint64 length = le16(b);
        const qint64 valueLength = le16(b + 2);
        if (length < 6 || length > available || valueLength < kFixedFileInfoSize) return {};
        qint64 pos = 6;
        while (pos + 2 <= length && le16(b + pos) != 0) pos += 2;
        pos += 2;
        pos = (pos + 3) & ~qint64(3);
        if (pos + kFixedFileInfoSize > length) return {};
        const uchar* fixed = b + pos;
        if (le32(fixed) != kFixedFileInfoSignature) return {};
        const quint32 ms = le32(fixed + 8);
        const quint32 ls = le32(fixed + 12);
        return QStringLiteral("%1.%2.%3.%4")
            .arg(ms >> 16)
            .arg(ms & 0xFFFF)
            .arg(ls >> 16)
            .arg(ls & 0xFFFF);
    }

    QIODevice& dev_;
    qint64 size_;
    quint32 resourceRva_ = 0;
    std::vector<Section> sections_;
};

// A 32-bit signed decimal number with optional leading blanks and sign, as
// the comparison of version parts has always read them.
int versionPartToInt(const QString& part) {
    qsizetype i = 0;
    while (i < part.size() && part.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < part.size() && (part.at(i) == u'+' || part.at(i) == u'-')) {
        negative = part.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    const qsizetype digitsFrom = i;
    for (; i < part.size(); ++i) {
        const char16_t c = part.at(i).unicode();
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1) break;
    }
    const qint64 signedValue = negative ? -value : value;
    if (i == digitsFrom || i != part.size() || signedValue > std::numeric_limits<int>::max() ||
        signedValue < std::numeric_limits<int>::min())
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(part));
    return int(signedValue);
}

}  // namespace

QString readPeFileVersion(QIODevice& device) {
    if (!device.isOpen() || !device.isReadable() || device.isSequential()) return {};
    return PeVersionReader(device).read();
}

QString getVersion(const QString& fileName) {
    // Only regular files: a FIFO or device named like a program must not
    // block or feed the reader endlessly.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return {};
    QFile file(fileName);
    // Unbuffered: the reader seeks to a few small pieces; read-ahead would
    // only fetch bytes it never looks at.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    return readFileVersion(file);
}

QString readFileVersion(QIODevice& device) {
    char magic[4] = {};
    if (!device.seek(0) || device.peek(magic, 4) != 4) return {};
    if (std::memcmp(magic,
                    "\x7f"
                    "ELF",
                    4) == 0)
        return readElfFileVersion(device);
    return readPeFileVersion(device);
}

QString versionSuffix(const QString& fileVersion) {
    QString digits = fileVersion;
    digits.remove(u'.');
    return u'_' + digits;
}

bool isNewerVersion(const QString& currentVersion, const QString& cloudVersion) {
    if (currentVersion.trimmed().isEmpty()) return !cloudVersion.trimmed().isEmpty();
    if (cloudVersion.trimmed().isEmpty()) return false;

    QString current = currentVersion;
    QString cloud = cloudVersion;
    if (!current.contains(u'.')) current += QStringLiteral(".0");
    if (!cloud.contains(u'.')) cloud += QStringLiteral(".0");
    const QStringList currentParts = current.split(u'.');
    const QStringList cloudParts = cloud.split(u'.');

    auto partOrZero = [](const QStringList& parts, qsizetype i) {
        if (i >= parts.size() || parts.at(i).trimmed().isEmpty()) return QStringLiteral("0");
        return parts.at(i);
    };
    for (qsizetype i = 0; i < currentParts.size(); ++i) {
        const int installed = versionPartToInt(partOrZero(currentParts, i));
        const int offered = versionPartToInt(partOrZero(cloudParts, i));
        if (offered > installed) return true;
        if (offered < installed) return false;
    }
    return false;
}

}  // namespace nrv
