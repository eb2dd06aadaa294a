/*
 * Finds name=value arguments, the first match winning, and turns decimal or hexadecimal text into
 * an int.
 */
#include "CommandLine.h"

#include "common/Error.h"

namespace nrv {

QString StartupParams::value(const QString& name) const {
    for (const QString& a : args_) {
        const int eq = a.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        // A missing name and an entry "name=" both give an empty text.
        if (a.left(eq).compare(name, Qt::CaseInsensitive) == 0) return a.mid(eq + 1);
    }
    return {};
}

int strToInt(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    int v = t.toInt(&ok, 10);
    // $1F and 0x1F both give 31; the digits after the prefix are base 16.
    if (!ok && t.startsWith(QLatin1Char('$'))) v = t.mid(1).toInt(&ok, 16);
    if (!ok && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))))
        v = t.mid(2).toInt(&ok, 16);
    if (!ok) throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

}  // namespace nrv
