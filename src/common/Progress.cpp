/*
 * Turns progress figures into short texts, and provides the default Progress, which displays
 * nothing but keeps the event loop served.
 */
#include "Progress.h"

#include <QCoreApplication>
#include <QStringList>

namespace nrv {

QString durationText(qint64 ms) {
    // Rounds to whole seconds before choosing the form, so 59500 ms becomes "1 min 00 s" and never
    // "60 s".
    const qint64 s = (ms + 500) / 1000;
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    // Leftover seconds are dropped: 3659 s reads "1 h 00 min".
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0'));
}

QString progressDetail(const ProgressReport& r) {
    QStringList parts;
    if (r.fraction) {
        // A measured run without an estimate shows no time at all, not its elapsed time.
        if (r.msLeft) parts << QStringLiteral("about %1 left").arg(durationText(*r.msLeft));
    } else {
        parts << durationText(r.elapsedMs);
    }
    if (!r.table.isEmpty())
        parts << (r.table.startsWith(QLatin1String("index ")) ? r.table
                                                              : QStringLiteral("table ") + r.table);
    return parts.join(QStringLiteral(", "));
}

namespace {

class SilentProgress final : public Progress {};

}  // namespace

bool Progress::update(std::uint16_t value) {
    Q_UNUSED(value);
    QCoreApplication::processEvents();
    return true;
}

Progress& silentProgress() {
    static SilentProgress silent;
    return silent;
}

}  // namespace nrv
