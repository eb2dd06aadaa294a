/*
 * Reads the version note back out of an ELF program and judges whether a file on a device could
 * take this program's place. ElfReader makes one pass: the ident bytes fix class and byte order,
 * which its integer readers depend on from then on, then the section table is walked and note
 * sections are searched until one yields a usable version. Bytes come in through one
 * bounds-checked read, and bad input ends in empty text. describeNonOwnProgram starts with coarse
 * tests on the first 64 bytes and runs the full reader last.
 */
#include "common/platform/ElfVersion.h"

#include <elf.h>
#include <QIODevice>
#include <QRegularExpression>

#include <QtEndian>
#include <cstring>

namespace nrv {

namespace {

constexpr quint32 kShtNote = 7;
// Note sections of a program are small; anything larger is not ours.
constexpr quint64 kMaxNoteSection = 64 * 1024;
// The section count comes from the file, so this also bounds how long the loop in read() can run.
constexpr quint16 kMaxSections = 4096;

class ElfReader {
public:
    // The size is taken once here, and later bounds checks use this value.
    explicit ElfReader(QIODevice& device) : dev_(device), size_(device.size()) {}

    QString read() {
        uchar ident[16];
        if (!readAt(0, ident, sizeof ident)) return {};
        // The literal is split because E is a hex digit: "\x7fE" in one piece would be read as a
        // longer escape.
        if (std::memcmp(ident,
                        "\x7f"
                        "ELF",
                        4) != 0)
            return {};
        const uchar elfClass = ident[4];
        const uchar data = ident[5];
        if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return {};
        // Both flags must be set before the first multi-byte field is decoded: wide_ picks offsets
        // and field widths, little_ the byte order in u16, u32 and u64.
        wide_ = elfClass == 2;
        little_ = data == 1;

        uchar header[64];
        // A 32-bit header has 52 bytes, so a 32-bit file is not refused for lacking 64.
        const qint64 headerSize = wide_ ? 64 : 52;
        if (!readAt(0, header, headerSize)) return {};
        const quint64 shoff = wide_ ? u64(header + 0x28) : u32(header + 0x20);
        const quint16 shentsize = u16(header + (wide_ ? 0x3A : 0x2E));
        const quint16 shnum = u16(header + (wide_ ? 0x3C : 0x30));
        const quint16 wanted = wide_ ? 64 : 40;
        // Entries larger than wanted are accepted: the loop steps by shentsize but reads just the
        // first wanted bytes. With smaller ones the fields would run into the next entry.
        if (shoff == 0 || shnum == 0 || shnum > kMaxSections || shentsize < wanted) return {};

        for (quint16 i = 0; i < shnum; ++i) {
            uchar sh[64];
            const quint64 at = shoff + quint64(i) * shentsize;
            // Compared as unsigned before the cast, since an offset of 2^63 or more would turn
            // negative as qint64. An entry outside the device ends the search, while an unusable
            // note section is merely passed over.
            if (at > quint64(size_) || !readAt(qint64(at), sh, wanted)) return {};
            if (u32(sh + 4) != kShtNote) continue;
            const quint64 offset = wide_ ? u64(sh + 0x18) : u32(sh + 0x10);
            const quint64 length = wide_ ? u64(sh + 0x20) : u32(sh + 0x14);
            if (length > kMaxNoteSection || offset > quint64(size_)) continue;
            const QString version = fromNotes(offset, length);
            if (!version.isEmpty()) return version;
        }
        return {};
    }

private:
    // Walks the notes of one section: a 12-byte head (name size, descriptor size, type), then name
    // and descriptor, each padded to 4 bytes. With a name of 8 and a descriptor of 10 bytes at pos
    // 0, the descriptor starts at 20 and the next note at 32. Empty text sends read() on to the
    // next section.
    QString fromNotes(quint64 offset, quint64 length) {
        QByteArray notes(qsizetype(length), '\0');
        if (!readAt(qint64(offset), reinterpret_cast<uchar*>(notes.data()), qint64(length)))
            return {};
        const auto* p = reinterpret_cast<const uchar*>(notes.constData());
        quint64 pos = 0;
        const auto align4 = [](quint64 n) { return (n + 3) & ~quint64(3); };
        while (pos + 12 <= length) {
            const quint64 namesz = u32(p + pos);
            const quint64 descsz = u32(p + pos + 4);
            const quint32 type = u32(p + pos + 8);
            const quint64 nameAt = pos + 12;
            const quint64 descAt = nameAt + align4(namesz);
            // The descriptor's own padding is not counted, so the last note of a section may end
            // without it.
            if (namesz > length || descsz > length || descAt + descsz > length) return {};
            const QByteArray name(reinterpret_cast<const char*>(p + nameAt), qsizetype(namesz));
            // The name is compared together with its closing NUL, which sizeof counts: 8 bytes for
            // "Norvane".
            if (type == kVersionNoteType &&
                name == QByteArray(kVersionNoteName, sizeof kVersionNoteName))
                return versionText(
                    QByteArray(reinterpret_cast<const char*>(p + descAt), qsizetype(descsz)));
            pos = descAt + align4(descsz);
        }
        return {};
    }

    static QString versionText(QByteArray desc) {
        const qsizetype nul = desc.indexOf('\0');
        if (nul >= 0) desc.truncate(nul);
        static const QRegularExpression kVersionForm(
            QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
        const QString text = QString::fromLatin1(desc);
        if (!kVersionForm.match(text).hasMatch()) return {};
        for (const QString& part : text.split(u'.'))
            if (part.toUInt() > 65535) return {};
        return text;
    }

    bool readAt(qint64 offset, uchar* out, qint64 length) {
        // The last test subtracts because offset + length could overflow; size_ - offset cannot be
        // negative once offset > size_ is ruled out.
        if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset) return false;
        if (!dev_.seek(offset)) return false;
        // A short read counts as a failure, so callers do not go on with a half-filled buffer.
        return dev_.read(reinterpret_cast<char*>(out), length) == length;
    }

    quint16 u16(const uchar* p) const {
        return little_ ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    }
    quint32 u32(const uchar* p) const {
        return little_ ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }
    quint64 u64(const uchar* p) const {
        return little_ ? qFromLittleEndian<quint64>(p) : qFromBigEndian<quint64>(p);
    }

    QIODevice& dev_;
    qint64 size_;
    bool wide_ = true;
    bool little_ = true;
};

}  // namespace

QString readElfFileVersion(QIODevice& device) {
    return ElfReader(device).read();
}

namespace {

// What this program is built as: a new copy of it must be the same.
constexpr uchar kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr uchar kOwnData = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
// A machine not listed here stops the build, so the comparison below cannot be compiled without a
// value.
constexpr quint16 kOwnMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__i386__)
    EM_386;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#elif defined(__powerpc64__)
    EM_PPC64;
#elif defined(__s390x__)
    EM_S390;
#else
#error "Unknown machine type: add its ELF machine number"
#endif

// Takes up to 40 bytes and turns those outside printable ASCII into dots: "<html>" and a line feed
// show as "<html>.".
QString startOf(const QByteArray& head) {
    QString shown;
    for (char c : head.left(40)) {
        const auto u = static_cast<uchar>(c);
        shown += (u >= 0x20 && u < 0x7f) ? QChar(char16_t(u)) : QChar(u'.');
    }
    return shown;
}

}  // namespace

QString describeNonOwnProgram(QIODevice& device) {
    const qint64 size = device.size();
    if (size <= 0) return QStringLiteral("an empty file");
    if (!device.seek(0)) return QStringLiteral("a file that cannot be read");
    const QByteArray head = device.read(64);
    const QString bytes = QStringLiteral("%1 bytes").arg(size);
    if (!head.startsWith("\x7f"
                         "ELF")) {
        if (head.startsWith("MZ")) return QStringLiteral("a Windows program (%1)").arg(bytes);
        // Both texts go in with one arg call, so a "%1" or "%2" among the received bytes is left
        // as it is.
        return QStringLiteral("%1 beginning \"%2\"").arg(bytes, startOf(head));
    }
    // Type and machine occupy bytes 16 to 19, so 20 bytes must be there before they are read.
    if (head.size() < 20) return QStringLiteral("an ELF file cut short (%1)").arg(bytes);
    const auto elfClass = static_cast<uchar>(head[EI_CLASS]);
    const auto data = static_cast<uchar>(head[EI_DATA]);
    if (elfClass != kOwnClass)
        return QStringLiteral("a %1-bit ELF file (%2)")
            .arg(elfClass == ELFCLASS64   ? QStringLiteral("64")
                 : elfClass == ELFCLASS32 ? QStringLiteral("32")
                                          : QStringLiteral("?"))
            .arg(bytes);
    if (data != kOwnData)
        return QStringLiteral("an ELF file of %1 byte order (%2)")
            .arg(data == ELFDATA2MSB ? QStringLiteral("big-endian") : QStringLiteral("another"),
                 bytes);
    const auto u16 = [&](int at) {
        return data == ELFDATA2LSB
                   ? qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(head.constData()) +
                                                at)
                   : qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(head.constData()) + at);
    };
    const quint16 type = u16(16);
    const quint16 machine = u16(18);
    if (machine != kOwnMachine)
        return QStringLiteral("an ELF file for machine type %1, not %2 (%3)")
            .arg(machine)
            .arg(kOwnMachine)
            .arg(bytes);
    // Position-independent executables carry ET_DYN, so it has to be accepted beside ET_EXEC.
    if (type != ET_EXEC && type != ET_DYN)
        return QStringLiteral("an ELF file that is not a program (type %1, %2)")
            .arg(type)
            .arg(bytes);
    // The reader seeks for itself, so the position left by the read above does not matter.
    if (readElfFileVersion(device).isEmpty())
        return QStringLiteral("an ELF file without our version note, damaged or cut short (%1)")
            .arg(bytes);
    return {};
}

}  // namespace nrv
