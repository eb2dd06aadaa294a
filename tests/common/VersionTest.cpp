/*
 * Checks how version numbers are compared, turned into a suffix and read from the resources of
 * Windows program files. The reading tests rely on PeImage, which lays out a tiny program image by
 * hand and remembers where each part begins, so that a test can overwrite one field and expect no
 * version. readVersion feeds such bytes to the reader from memory, while getVersion is tried on
 * real paths. Missing, cut or damaged files must give an empty string, whereas a malformed number
 * in a comparison raises an Error.
 */
#include "common/Version.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

#include "StandInServer.h"
#include "TempDir.h"
#include "common/Error.h"

namespace {

QString peFixture(const char* name) {
    return nrv::test::sourcePath(QStringLiteral("tests/common/fixtures/pe/") +
                                 QString::fromLatin1(name));
}

// PE fields are little-endian whatever the host. Neither helper checks the range, so the buffer
// must already reach past the field. The non-const data() also gives b its own storage first, so a
// copy can be changed without touching the image it came from.
void put16(QByteArray& b, qsizetype at, quint16 v) {
    qToLittleEndian(v, b.data() + at);
}
void put32(QByteArray& b, qsizetype at, quint32 v) {
    qToLittleEndian(v, b.data() + at);
}

// A minimal program image with one version resource, laid out by hand so
// that a test can damage any single field. Offsets of the parts are kept.
struct PeImage {
    QByteArray bytes;
    // The DOS header takes 64 bytes, so the PE header can follow at 0x40.
    qsizetype peAt = 0x40;
    qsizetype optAt = 0;
    qsizetype dataDirAt = 0;  // resource entry of the data directory
    qsizetype rvaCountAt = 0;
    qsizetype sectionsAt = 0;
    qsizetype rsrcSectionAt = 0;  // its section table entry
    qsizetype rsrcAt = 0;         // file offset of the resource section
    // Address of the resource section once loaded. It differs from rsrcAt, the offset in the file,
    // and a reader has to translate one into the other through the section table.
    quint32 rsrcRva = 0;
    // Offsets inside the resource section.
    static constexpr qsizetype root = 0, typeDir = 24, langDir = 48, dataEntry = 72, block = 88;
    // 6 bytes of lengths and type, 32 of key including its end, 2 of padding and 52 of fixed
    // version data make 92. In the line above, each directory takes 24 bytes (a 16-byte header and
    // one 8-byte entry) and the data entry 16, which gives the offsets 0, 24, 48, 72 and 88.
    static constexpr qsizetype blockLength = 92;

    // pe32plus: 64-bit layout; padding: size of a data section placed before
    // the resources, so that they lie far into the file.
    PeImage(bool pe32plus, quint16 a, quint16 b, quint16 c, quint16 d, qint64 padding = 0) {
        // Both sizes end in 16 data directory entries of 8 bytes: 112 + 128 = 240 for the 64-bit
        // layout and 96 + 128 = 224 for the 32-bit one.
        const qsizetype optSize = pe32plus ? 240 : 224;
        const quint16 sectionCount = padding > 0 ? 2 : 1;
        // The PE signature takes 4 bytes and the file header 20, so the optional header starts at
        // 0x58.
        optAt = peAt + 24;
        sectionsAt = optAt + optSize;
        // Enough for the largest case: 88 + 240 bytes up to the section table and two entries of
        // 40 end at 408, below 512.
        const qsizetype headersEnd = 0x200;
        // File data is rounded up to whole blocks of 512 bytes: a padding of 0 stays 0, 1 becomes
        // 512, and 32 MiB is already a multiple.
        const qint64 padRaw = (padding + 0x1FF) & ~qint64(0x1FF);
        rsrcAt = headersEnd + padRaw;
        // Loaded sections start on 4096-byte pages, the first at 0x1000. Without padding the
        // resources load at 0x1000, with 32 MiB of it at 0x2001000.
        rsrcRva = quint32(0x1000 + ((padding + 0xFFF) & ~qint64(0xFFF)));
        const qsizetype rsrcRaw = 0x200;
        // Everything starts as zero, so fields not written below, such as the count of named
        // directory entries, already hold a valid 0.
        bytes = QByteArray(rsrcAt + rsrcRaw, '\0');

        bytes[0] = 'M';
        bytes[1] = 'Z';
        // The 32-bit value at 0x3C is how a reader finds the PE header.
        put32(bytes, 0x3C, quint32(peAt));
        bytes.replace(peAt, 4, QByteArray("PE\0\0", 4));
        put16(bytes, peAt + 4, pe32plus ? 0x8664 : 0x14C);
        put16(bytes, peAt + 6, sectionCount);
        // A reader uses this size to find the section table, so it must agree with sectionsAt.
        put16(bytes, peAt + 20, quint16(optSize));
        put16(bytes, optAt, pe32plus ? 0x20B : 0x10B);
        rvaCountAt = optAt + (pe32plus ? 108 : 92);
        put32(bytes, rvaCountAt, 16);
        // The resource entry is the third one: skip the 4-byte count and two entries of 8 bytes.
        // In the 64-bit layout that is 88 + 108 + 4 + 16 = 216.
        dataDirAt = rvaCountAt + 4 + 2 * 8;
        put32(bytes, dataDirAt, rsrcRva);
        put32(bytes, dataDirAt + 4, quint32(block + blockLength));

        qsizetype s = sectionsAt;
        if (padding > 0) {
            bytes.replace(s, 5, QByteArray(".data"));
            // In a section entry, +8 is the size when loaded, +12 the loaded address, +16 the size
            // in the file and +20 the offset in the file.
            put32(bytes, s + 8, quint32(padding));
            put32(bytes, s + 12, 0x1000);
            put32(bytes, s + 16, quint32(padRaw));
            put32(bytes, s + 20, quint32(headersEnd));
            // Section table entries are 40 bytes long; the resource entry takes the first slot
            // when there is no padding and the second otherwise.
            s += 40;
        }
        rsrcSectionAt = s;
        bytes.replace(s, 5, QByteArray(".rsrc"));
        put32(bytes, s + 8, quint32(block + blockLength));
        put32(bytes, s + 12, rsrcRva);
        put32(bytes, s + 16, quint32(rsrcRaw));
        put32(bytes, s + 20, quint32(rsrcAt));

        // The three directory levels are type, name and language, and type 16 is the version
        // resource. The high bit of a target says that it is another directory; the language entry
        // below lacks it and so leads to the data entry.
        dir(root, 16, 0x80000000u | typeDir);
        dir(typeDir, 1, 0x80000000u | langDir);
        dir(langDir, 0x409, dataEntry);
        // Unlike the directory targets, which count from the start of the section, a data entry
        // holds a loaded address. Without padding it is 0x1000 + 88 = 0x1058, which lies at 0x258
        // in the file.
        put32(bytes, rsrcAt + dataEntry, rsrcRva + quint32(block));
        put32(bytes, rsrcAt + dataEntry + 4, quint32(blockLength));

        const qsizetype v = rsrcAt + block;
        put16(bytes, v, quint16(blockLength));
        put16(bytes, v + 2, 52);
        const char16_t key[] = u"VS_VERSION_INFO";
        // 15 letters and the terminating zero: the key runs from +6 to +38, and the fixed part
        // follows at the next multiple of 4, which is +40.
        for (int i = 0; i < 16; ++i) put16(bytes, v + 6 + 2 * i, quint16(key[i]));
        const qsizetype fixed = v + 40;
        put32(bytes, fixed, 0xFEEF04BD);
        put32(bytes, fixed + 4, 0x00010000);
        // Each 32-bit word holds two parts, the first in the upper half: 2 and 4 become
        // 0x00020004. A part therefore cannot exceed 65535.
        put32(bytes, fixed + 8, quint32(a) << 16 | b);
        put32(bytes, fixed + 12, quint32(c) << 16 | d);
        put32(bytes, fixed + 16, 0x00090009);  // product version differs on purpose
        put32(bytes, fixed + 20, 0x00090009);
    }

    // A directory at offset at (in the resource section) with one ID entry.
    void dir(qsizetype at, quint32 id, quint32 target) {
        // The header counts named entries at +12, left at 0, and ID entries at +14. The single
        // entry follows directly after the 16-byte header.
        put16(bytes, rsrcAt + at + 14, 1);
        put32(bytes, rsrcAt + at + 16, id);
        put32(bytes, rsrcAt + at + 20, target);
    }
    // Turns an offset inside the resource section into one in the whole file, so that damage can
    // be aimed the same way whatever the padding.
    qsizetype r(qsizetype inSection) const { return rsrcAt + inSection; }
};

// QBuffer wants a pointer to a byte array it could modify, so it gets a local copy; that shares
// the data until someone writes to it, which keeps this cheap.
QString readVersion(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return nrv::readPeFileVersion(buffer);
}

// Counts the bytes a reader takes from it.
class CountingBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    qint64 bytesRead = 0;

protected:
    // Reads on the device end up here, so adding up the results counts what was taken. An error
    // comes back as a negative number and must not lower the total.
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QBuffer::readData(data, maxSize);
        if (n > 0) bytesRead += n;
        return n;
    }
};

}  // namespace

TEST(VersionTest, IsNewerVersionCases) {
    struct Row {
        const char* installed;
        const char* offered;
        bool newer;
    };
    // Parts are compared as numbers from the left, so 2.10 is newer than 2.9. A blank offer is
    // never newer, and any real one beats a blank installed version. An empty part counts as 0,
    // which makes "1..3" equal to "1.0.3", and a minus sign is read as part of the number.
    const Row rows[] = {
        {"", "", false},
        {"", "3.1", true},
        {"3.1.0.0", "", false},
        {"   ", "1", true},
        {"2.4.0.117", "2.4.0.120", true},
        {"2.4.0.117", "2.4.0.117", false},
        {"2.5.0.0", "2.4.9.9", false},
        {"2.9.0.0", "2.10.0.0", true},
        {"5", "5.0", false},
        {"5", "6", true},
        {"1..3", "1.0.3", false},
        {"2.0", "2.0.0.1", false},   // offered parts beyond the installed ones are not read
        {"2.4.0.117", "2.5", true},  // fewer offered parts: a missing part counts as 0
        {"2.4.0.117", "2.4", false},
        {"2.4.0.0", "2.4", false},
        {"1.0", "1. 1", true},  // leading blanks of a part are allowed
        {"7.0.3.12", "   ", false},
        {"0.0.0.1", "-1.0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.installed) + " vs " + row.offered);
        EXPECT_EQ(nrv::isNewerVersion(QString::fromLatin1(row.installed),
                                      QString::fromLatin1(row.offered)),
                  row.newer);
    }
}

TEST(VersionTest, IsNewerVersionRejectsPartsThatAreNotNumbers) {
    struct Row {
        const char* installed;
        const char* offered;
        const char* badPart;
    };
    // The version is split at the dots alone, so "2.5 rc1" yields the bad part "5 rc1". 2147483648
    // is one more than a signed 32-bit number holds. In the last row the first parts are equal, so
    // the comparison goes on to reach the "x" of the installed version.
    const Row rows[] = {
        {"2.4.0.117", "2.4.a.1", "a"}, {"5 beta", "6", "5 beta"},
        {"2.4", "2.5 rc1", "5 rc1"},   {"1.0", "1.2147483648", "2147483648"},
        {"1.x", "1.0", "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.installed) + " vs " + row.offered);
        try {
            nrv::isNewerVersion(QString::fromLatin1(row.installed),
                                QString::fromLatin1(row.offered));
            ADD_FAILURE() << "no error raised";
        } catch (const nrv::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value")
                                       .arg(QString::fromLatin1(row.badPart)));
        }
    }
    // The largest 32-bit value is still a number.
    EXPECT_TRUE(nrv::isNewerVersion(QStringLiteral("1.0"), QStringLiteral("1.2147483647")));
}

TEST(VersionTest, VersionSuffixDropsTheDots) {
    EXPECT_EQ(nrv::versionSuffix(QStringLiteral("7.0.3.12")), QStringLiteral("_70312"));
    EXPECT_EQ(nrv::versionSuffix(QStringLiteral("2.4.0.117")), QStringLiteral("_240117"));
    EXPECT_EQ(nrv::versionSuffix(QString()), QStringLiteral("_"));
    // Different versions can share a suffix: both of these give "_12345".
    EXPECT_EQ(nrv::versionSuffix(QStringLiteral("1.23.4.5")),
              nrv::versionSuffix(QStringLiteral("12.3.4.5")));
}

TEST(VersionTest, GetVersionOfProgramFilesAndOtherPaths) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("readme.exe"));
    // The file starts with the right two letters but has no program structure behind them, and the
    // version written in its text must not be picked up.
    ASSERT_TRUE(nrv::test::writeAll(text, "MZ but only text\r\nexeversion=1.2.3.4\r\n"));
    const QString empty = dir.filePath(QStringLiteral("empty.exe"));
    ASSERT_TRUE(nrv::test::writeAll(empty, QByteArray()));
    const QString pe32 = dir.filePath(QStringLiteral("pe32.exe"));
    ASSERT_TRUE(nrv::test::writeAll(pe32, PeImage(false, 2, 4, 0, 117).bytes));

    struct Row {
        QString path;
        QString version;
    };
    // The two ends of the 16-bit range are covered by 65535 and 0. A missing file, a folder and an
    // empty path give an empty string like a program without a version; none of them raises an
    // error.
    const Row rows[] = {
        {peFixture("v7_0_3_12_x64.exe"), QStringLiteral("7.0.3.12")},
        {peFixture("v65535_x64.exe"), QStringLiteral("65535.65534.1.0")},
        {peFixture("noversion_x64.exe"), QString()},
        {pe32, QStringLiteral("2.4.0.117")},
        {text, QString()},
        {empty, QString()},
        {dir.filePath(QStringLiteral("missing.exe")), QString()},
        {dir.path(), QString()},
        {QString(), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(nrv::getVersion(row.path), row.version);
    }
}

// Every prefix of a real program file: a cut file never yields anything but
// its own version or nothing, and nothing is read beyond its end.
TEST(VersionTest, TruncatedProgramFilesGiveNoVersion) {
    const QByteArray full = nrv::test::readAll(peFixture("v7_0_3_12_x64.exe"));
    ASSERT_FALSE(full.isEmpty());
    ASSERT_EQ(readVersion(full), QStringLiteral("7.0.3.12"));
    int withVersion = 0;
    // The loop stops one byte short of the full file, which was checked just above.
    for (qsizetype n = 0; n < full.size(); ++n) {
        const QString v = readVersion(full.left(n));
        if (!v.isEmpty()) {
            // A cut behind the version data may leave it readable, so a prefix may still give the
            // right version. Anything else is an error, and the length of the prefix is printed
            // with it.
            EXPECT_EQ(v, QStringLiteral("7.0.3.12")) << n;
            ++withVersion;
        }
    }
    // The resources are the last section: cutting into them loses the version.
    EXPECT_LT(withVersion, full.size() / 4);
}

TEST(VersionTest, DamagedStructuresGiveNoVersion) {
    using Damage = std::function<void(PeImage&)>;
    struct Row {
        const char* name;
        Damage damage;
    };
    // Apart from the field or fields named, each row leaves the image intact, so the version has
    // to be refused because of that damage alone.
    const Row rows[] = {
        {"no MZ", [](PeImage& p) { p.bytes[0] = 'Z'; }},
        {"PE header offset past the end", [](PeImage& p) { put32(p.bytes, 0x3C, 0xFFFFFFF0); }},
        {"PE header offset at the very end",
         [](PeImage& p) { put32(p.bytes, 0x3C, quint32(p.bytes.size() - 2)); }},
        {"no PE signature", [](PeImage& p) { p.bytes[p.peAt + 2] = 'X'; }},
        {"unknown optional header", [](PeImage& p) { put16(p.bytes, p.optAt, 0x107); }},
        {"optional header too short", [](PeImage& p) { put16(p.bytes, p.peAt + 20, 100); }},
        {"optional header longer than the file",
         [](PeImage& p) { put16(p.bytes, p.peAt + 20, 0xFFFF); }},
        {"no resource directory slot", [](PeImage& p) { put32(p.bytes, p.rvaCountAt, 2); }},
        {"no resources", [](PeImage& p) { put32(p.bytes, p.dataDirAt, 0); }},
        {"resources outside every section",
         [](PeImage& p) { put32(p.bytes, p.dataDirAt, 0x7FFF0000); }},
        {"section table past the end", [](PeImage& p) { put16(p.bytes, p.peAt + 6, 0xFFFF); }},
        {"section data past the end",
         [](PeImage& p) { put32(p.bytes, p.rsrcSectionAt + 20, 0xFFFFFF00); }},
        {"section claims more raw data than the file has",
         [](PeImage& p) {
             // All three sizes are raised together so that the data fits the section as declared.
             // The false length can then be noticed only by comparing it with the real end of the
             // file.
             put32(p.bytes, p.rsrcSectionAt + 16, 0xFFFFFFFF);
             put32(p.bytes, p.rsrcSectionAt + 8, 0xFFFFFFFF);
             put32(p.bytes, p.r(PeImage::dataEntry + 4), 0x10000);
         }},
        {"section without file data", [](PeImage& p) { put32(p.bytes, p.rsrcSectionAt + 16, 0); }},
        {"directory with 131070 entries",
         [](PeImage& p) {
             // 65535 named and 65535 ID entries of 8 bytes would take about 1 MiB, while this
             // image has only 1024 bytes.
             put16(p.bytes, p.r(PeImage::root + 12), 0xFFFF);
             put16(p.bytes, p.r(PeImage::root + 14), 0xFFFF);
         }},
        {"no version type", [](PeImage& p) { put32(p.bytes, p.r(PeImage::root + 16), 3); }},
        {"version type is a data entry",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::root + 20), PeImage::dataEntry); }},
        {"type directory points back at the root",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::root + 20), 0x80000000u | PeImage::root); }},
        {"name directory points at itself",
         [](PeImage& p) {
             // The target keeps its directory bit, so following it leads back to the same place;
             // the reader must still come to an end.
             put32(p.bytes, p.r(PeImage::typeDir + 20), 0x80000000u | PeImage::typeDir);
         }},
        {"language entry is another directory",
         [](PeImage& p) {
             // At this level a data entry is needed. The high bit marks the target as a directory,
             // even though the offset itself is valid.
             put32(p.bytes, p.r(PeImage::langDir + 20), 0x80000000u | PeImage::root);
         }},
        {"directory offset far outside",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::root + 20), 0xFFFFFFFF); }},
        {"data entry outside",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::langDir + 20), 0x7FFFFFF0); }},
        {"version data outside every section",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::dataEntry), 0x10); }},
        {"version data longer than its section",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::dataEntry + 4), 0xFFFFFFFF); }},
        {"version data too short",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::dataEntry + 4), 4); }},
        {"block longer than its data",
         [](PeImage& p) { put16(p.bytes, p.r(PeImage::block), PeImage::blockLength + 4); }},
        {"block shorter than its header",
         [](PeImage& p) { put16(p.bytes, p.r(PeImage::block), 4); }},
        {"block too short for the fixed part",
         [](PeImage& p) { put16(p.bytes, p.r(PeImage::block), 60); }},
        {"no fixed part", [](PeImage& p) { put16(p.bytes, p.r(PeImage::block + 2), 0); }},
        {"fixed part shorter than its structure",
         [](PeImage& p) { put16(p.bytes, p.r(PeImage::block + 2), 51); }},
        {"key without an end",
         [](PeImage& p) {
             // From the key to the end of the block no 16-bit zero remains, so a search for the
             // end of the key must stop at the block's length.
             for (qsizetype i = 6; i < PeImage::blockLength; i += 2)
                 put16(p.bytes, p.r(PeImage::block + i), 'A');
         }},
        {"wrong signature",
         [](PeImage& p) { put32(p.bytes, p.r(PeImage::block + 40), 0xFEEF04BE); }},
    };
    for (bool pe32plus : {true, false}) {
        const PeImage intact(pe32plus, 7, 0, 3, 12);
        // Shows that the undamaged image is readable in this layout; otherwise the empty results
        // below would prove nothing.
        ASSERT_EQ(readVersion(intact.bytes), QStringLiteral("7.0.3.12"));
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (pe32plus ? " (PE32+)" : " (PE32)"));
            PeImage damaged = intact;
            row.damage(damaged);
            // Guards against a row that writes a value the field already had and so damages
            // nothing.
            ASSERT_NE(damaged.bytes, intact.bytes);
            EXPECT_EQ(readVersion(damaged.bytes), QString());
        }
    }
}

// The version sits behind 32 MiB of program data; only the headers and the
// resource are read.
TEST(VersionTest, ReadsOnlyTheHeadersAndTheResource) {
    // 32 << 20 is 33554432 bytes, so the resources begin at offset 33554944 in the file.
    const PeImage image(true, 1, 2, 3, 4, qint64(32) << 20);
    QByteArray bytes = image.bytes;
    CountingBuffer buffer(&bytes);
    // Unbuffered mode passes the reader's requests straight on, so no read-ahead is added to the
    // count.
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    EXPECT_EQ(nrv::readPeFileVersion(buffer), QStringLiteral("1.2.3.4"));
    // The limit is far below the size of the padding, so a reader that loads or scans the whole
    // file fails here even when it finds the version.
    EXPECT_LT(buffer.bytesRead, 4096);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.exe"));
    ASSERT_TRUE(nrv::test::writeAll(path, bytes));
    EXPECT_EQ(nrv::getVersion(path), QStringLiteral("1.2.3.4"));
}
