#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "common/CodePage.h"

namespace nrv {

// An ini file read and changed the way the Windows profile functions do it:
// section and key names compare without regard to case, the first match wins,
// values are trimmed and lose one pair of matching enclosing quotes, integers
// may be written "0x" hexadecimal. Everything a change does not touch
// (comments, blank lines, unknown sections and keys, line endings, bytes that
// are not valid text) is written back byte for byte as it was read.
//
// The encoding is the one the Windows functions use: a file without a
// byte-order mark is in the system's ANSI code page (the legacy code page
// setting, Settings::legacyCodePage), one with a UTF-8 or a UTF-16LE mark is
// in that encoding. A file is written back in the encoding it was read in;
// a new file is in the ANSI code page.
class ProfileFile {
public:
    enum class Encoding { Ansi, Utf8, Utf16Le };

    // Larger files are refused rather than read: an ini file is a page of text.
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

    // An empty file in ansi.
    explicit ProfileFile(const CodePage& ansi = CodePage()) : ansi_(ansi) {}

    // Reads bytes of an ini file; never fails. ansi: the code page of a
    // file without a byte-order mark.
    static ProfileFile parse(const QByteArray& bytes, const CodePage& ansi = CodePage());
    // A missing file reads as an empty one. Throws Error when the file exists
    // but cannot be read or is larger than kMaxBytes.
    static ProfileFile load(const QString& path, const CodePage& ansi = CodePage());

    Encoding encoding() const { return encoding_; }
    // "windows-1250", "UTF-8", "UTF-16LE".
    QString encodingName() const;

    bool hasSection(const QString& section) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Decimal or "0x" hexadecimal, optionally signed; anything else, or a
    // number outside 32 bits, reads as def.
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const {
        return readInteger(section, key, def ? 1 : 0) != 0;
    }

    // Changes the first matching key (a key that already reads as value is
    // left as it stands; a quoted value stays quoted), or adds it after the
    // last key of the first matching section, or adds the section at the
    // end. Throws Error, changing nothing, for a section, key or value that
    // would change the file's structure (a line break or NUL anywhere, "]" in
    // a section name, "=" or a leading "[" or ";" in a key name) or that the
    // file's encoding cannot hold; the message names the key.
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
        QByteArray raw;   // the line's bytes as they stand in the file, without its ending
        QByteArray eol;   // its ending as read; empty for a last line without one
        QString text;     // the line decoded, without its ending
        QString section;  // for a header line: the section name, trimmed
        QString key;      // for a key line: the key name, trimmed
        bool header = false;
        bool keyLine = false;
    };
    static void classify(Line& line);
    QString decodeLine(const QByteArray& raw) const;
    // The line of text in the file's encoding; nullopt when it cannot hold it.
    std::optional<QByteArray> encodeLine(const QString& text) const;
    QByteArray encodedEol() const;
    // A new line of text; throws Error naming key when the encoding cannot
    // hold it.
    Line makeLine(const QString& text, const QString& section, const QString& key) const;
    // Index of the header of the first section named section, or -1.
    int headerIndex(const QString& section) const;
    int keyIndex(const QString& section, const QString& key) const;
    void insertLine(int at, Line line);

    QList<Line> lines_;
    Encoding encoding_ = Encoding::Ansi;
    CodePage ansi_;
    bool crlf_ = true;  // line ending of lines we add
    QByteArray tail_;   // an odd last byte of a UTF-16 file, kept as it was
};

}  // namespace nrv
