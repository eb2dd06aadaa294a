#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace nrv {

// An ini file read and changed the way the Windows profile functions do it:
// section and key names compare without regard to case, the first match wins,
// values are trimmed, integers may be written "0x" hexadecimal. Everything a
// change does not touch (comments, blank lines, unknown sections and keys,
// line endings) is written back as it was read.
//
// The text is read as UTF-8, or as Windows-1252 when it is not valid UTF-8
// (files edited with Windows tools); it is written as UTF-8.
class ProfileFile {
public:
    // Larger files are refused rather than read: an ini file is a page of text.
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

    ProfileFile() = default;

    // Reads bytes of an ini file; never fails.
    static ProfileFile parse(const QByteArray& bytes);
    // A missing file reads as an empty one. Throws Error when the file exists
    // but cannot be read or is larger than kMaxBytes.
    static ProfileFile load(const QString& path);

    bool hasSection(const QString& section) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Decimal or "0x" hexadecimal, optionally signed; anything else, or a
    // number outside 32 bits, reads as def.
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const {
        return readInteger(section, key, def ? 1 : 0) != 0;
    }

    // Changes the first matching key, or adds it after the last key of the
    // first matching section, or adds the section at the end. Throws Error
    // for a section, key or value that would change the file's structure
    // (a line break or NUL anywhere, "]" in a section name, "=" or a leading
    // "[" or ";" in a key name).
    void setValue(const QString& section, const QString& key, const QString& value);

    QByteArray toBytes() const;
    // Writes the whole file at once through a temporary file; throws Error
    // with "Unable to write to " and the file name when that fails, leaving
    // the old file as it was.
    void save(const QString& path) const;

    // Parses a profile integer; nullopt when text is not one.
    static std::optional<int> toInteger(const QString& text);

private:
    struct Line {
        QString text;     // the line as read (or as built), without its ending
        QString section;  // for a header line: the section name, trimmed
        QString key;      // for a key line: the key name, trimmed
        bool header = false;
        bool keyLine = false;
    };
    static Line parseLine(const QString& text);
    // Index of the header of the first section named section, or -1.
    int headerIndex(const QString& section) const;
    int keyIndex(const QString& section, const QString& key) const;

    QList<Line> lines_;
    QString eol_ = QStringLiteral("\r\n");
    bool bom_ = false;
    bool endsWithEol_ = true;
};

}  // namespace nrv
