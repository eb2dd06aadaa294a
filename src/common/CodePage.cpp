#include "CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

#include "Error.h"

namespace nrv {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five unassigned
// bytes keep their Latin-1 meaning, as Windows' own conversion does, so every
// byte reads as some character and writes back as itself.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decode1252(QByteArrayView bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        p[i] = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return out;
}

std::optional<QByteArray> encode1252(const QString& text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out[i] = static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int b = 0; b < 32 && found < 0; ++b)
            if (kCp1252High[b] == c) found = 0x80 + b;
        if (found < 0) return std::nullopt;
        out[i] = static_cast<char>(found);
    }
    return out;
}

QByteArray qtName(int number) {
    return "windows-" + QByteArray::number(number);
}

}  // namespace

CodePage::CodePage() : CodePage(1252) {}

CodePage::CodePage(int number) : number_(number), name_(QString::fromLatin1(qtName(number))) {}

CodePage CodePage::named(const QString& name) {
    const QString n = name.trimmed().toLower();
    int number = 0;
    for (const char* prefix : {"windows-", "cp", "win"}) {
        if (n.startsWith(QLatin1String(prefix))) {
            bool ok = false;
            number = n.mid(qsizetype(qstrlen(prefix))).toInt(&ok);
            if (!ok) number = 0;
            break;
        }
    }
    if (number < 1250 || number > 1258)
        throw Error(QStringLiteral("\"%1\" is not a Windows code page (windows-1250 to "
                                   "windows-1258)")
                        .arg(name));
    if (number != 1252 && !QStringDecoder(qtName(number).constData()).isValid())
        throw Error(
            QStringLiteral("This system cannot convert text of the code page \"%1\"").arg(name));
    return CodePage(number);
}

QString CodePage::firebirdName() const {
    return QStringLiteral("WIN%1").arg(number_);
}

unsigned CodePage::firebirdId() const {
    // Firebird's numbers of its WIN125x character sets.
    static constexpr std::array<unsigned, 9> kIds = {51, 52, 53, 54, 55, 58, 59, 60, 65};
    return kIds[static_cast<size_t>(number_ - 1250)];
}

QString CodePage::decode(QByteArrayView bytes) const {
    if (number_ == 1252) return decode1252(bytes);
    QStringDecoder decoder(qtName(number_).constData());
    return decoder.decode(bytes);
}

std::optional<QByteArray> CodePage::encode(const QString& text) const {
    if (number_ == 1252) return encode1252(text);
    QStringEncoder encoder(qtName(number_).constData());
    QByteArray bytes = encoder.encode(text);
    // A converter puts a substitute where it has no byte; only a round trip
    // tells that apart from a real question mark.
    if (encoder.hasError() || decode(bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace nrv
