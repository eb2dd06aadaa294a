#include "CodePage.h"

#include <QStringDecoder>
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

QByteArray qtName(int number) {
    return "windows-" + QByteArray::number(number);
}

}  // namespace

CodePage::CodePage() : CodePage(1252) {}

CodePage::CodePage(int number) : number_(number), name_(QString::fromLatin1(qtName(number))) {
    // Every Windows code page is ASCII below 0x80; the upper half is read
    // once here, so that text of any length costs a table look-up a byte.
    if (number == 1252) {
        for (int b = 0; b < 128; ++b) high_[b] = b < 0x20 ? kCp1252High[b] : char16_t(0x80 + b);
        return;
    }
    QStringDecoder decoder(qtName(number).constData(), QStringConverter::Flag::Stateless);
    for (int b = 0; b < 128; ++b) {
        const char byte = static_cast<char>(0x80 + b);
        const QString one = decoder.decode(QByteArrayView(&byte, 1));
        // A byte the code page leaves unassigned reads as the C1 control of
        // the same number, as Windows' own conversion has it, so that it
        // still writes back as itself.
        high_[b] = one.size() == 1 && one[0] != QChar::ReplacementCharacter ? one[0].unicode()
                                                                            : char16_t(0x80 + b);
    }
}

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
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        p[i] = b < 0x80 ? char16_t(b) : high_[b - 0x80];
    }
    return out;
}

std::optional<QByteArray> CodePage::encode(const QString& text) const {
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out[i] = static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int b = 0; b < 128 && found < 0; ++b)
            if (high_[b] == c) found = 0x80 + b;
        if (found < 0) return std::nullopt;
        out[i] = static_cast<char>(found);
    }
    return out;
}

}  // namespace nrv
