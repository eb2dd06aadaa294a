/*
 * Parses a profile file in one pass into nested hashes, which value() then searches. The bytes are
 * decoded to text first, then taken line by line, with one pointer to the section being filled.
 * Names are lower-cased both when stored and when looked up, and the two sides must keep agreeing
 * on that.
 */
#include "LegacyIni.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include "common/Error.h"
#include "config/TableStream.h"

namespace nrv {

namespace {

QString decode(QByteArrayView data) {
    if (data.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(data.sliced(3));
    // The mark takes two bytes and each unit two more, so 9 bytes give (9 - 2) / 2 = 3 units and
    // an odd last byte is dropped.
    if (data.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(data.data() + 2),
                                  (data.size() - 2) / 2);
    return decodeAnsiText(data, QStringLiteral("windows-1252"));
}

}  // namespace

LegacyIni LegacyIni::parse(QByteArrayView data) {
    LegacyIni ini;
    // While null, key lines are skipped. Otherwise it points into sections_, where an insert may
    // move entries; the next insert comes only with a new header, which sets the pointer again.
    QHash<QString, QString>* section = nullptr;
    QSet<QString> seenSections;
    const QString text = decode(data);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QString name =
                (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString().toLower();
            // A repeated section adds nothing: the first one is the one read.
            section = seenSections.contains(name) ? nullptr : &ini.sections_[name];
            seenSections.insert(name);
            continue;
        }
        if (!section) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed().toString().toLower();
        QStringView value = line.mid(eq + 1).trimmed();
        // Both ends must carry the same quote, and the length test keeps a lone quote from
        // counting as a pair.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!section->contains(key)) section->insert(key, value.toString());
    }
    return ini;
}

LegacyIni LegacyIni::readFile(const QString& path) {
    QFile f(path);
    if (!f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    if (f.size() > kMaxFileSize)
        throw Error(QStringLiteral("The file \"%1\" is too large to be a settings file").arg(path));
    return parse(f.read(kMaxFileSize));
}

std::optional<QString> LegacyIni::value(const QString& section, const QString& key) const {
    const auto s = sections_.constFind(section.toLower());
    if (s == sections_.constEnd()) return std::nullopt;
    const auto k = s->constFind(key.toLower());
    if (k == s->constEnd()) return std::nullopt;
    return *k;
}

}  // namespace nrv
