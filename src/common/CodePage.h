#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

namespace nrv {

// A single-byte Windows code page ("windows-1250" to "windows-1258"): the
// text encoding of Windows programs that do not speak Unicode, and so of the
// files and databases they wrote.
class CodePage {
public:
    // Windows-1252, the ANSI code page of western Windows installations.
    CodePage();
    // name: "windows-125x" or "cp125x", without regard to case. Throws Error
    // for any other name, or one this system cannot convert.
    static CodePage named(const QString& name);

    // As the setting names it ("windows-1252").
    const QString& name() const { return name_; }
    // Firebird's name of the same character set ("WIN1252") and its number.
    QString firebirdName() const;
    unsigned firebirdId() const;

    QString decode(QByteArrayView bytes) const;
    // nullopt when the code page has no byte for a character of text.
    std::optional<QByteArray> encode(const QString& text) const;

private:
    explicit CodePage(int number);
    int number_;  // 1250 ... 1258
    QString name_;
    std::array<char16_t, 128> high_{};  // the characters of bytes 0x80 to 0xFF
};

}  // namespace nrv
