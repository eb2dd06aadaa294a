#include "LegacyAddress.h"

#include <QUrl>

namespace nrv {

namespace {

struct PathSpan {
    qsizetype start = -1;  // -1: the address has no path
    qsizetype length = 0;
};

// Where the path component lies: after "scheme://authority" (or after
// "scheme:" when no "//" follows), up to a "?" or "#".
PathSpan findPath(const QString& a) {
    qsizetype pos = 0;
    // A scheme is letters, digits, "+", "-", "." after a first letter, ended by ":".
    qsizetype i = 0;
    if (i < a.size() && a[i].isLetter() && a[i].unicode() < 128) {
        ++i;
        while (i < a.size() && a[i].unicode() < 128 &&
               (a[i].isLetterOrNumber() || a[i] == u'+' || a[i] == u'-' || a[i] == u'.'))
            ++i;
        if (i < a.size() && a[i] == u':') pos = i + 1;
    }
    if (QStringView(a).mid(pos).startsWith(u"//")) {
        pos += 2;
        while (pos < a.size() && a[pos] != u'/' && a[pos] != u'?' && a[pos] != u'#') ++pos;
    }
    if (pos >= a.size() || a[pos] != u'/') return {};
    qsizetype end = pos;
    while (end < a.size() && a[end] != u'?' && a[end] != u'#') ++end;
    return {pos, end - pos};
}

}  // namespace

QString remoteUrlPath(const QString& address) {
    const PathSpan span = findPath(address);
    if (span.start < 0) return QStringLiteral("/");
    return QUrl::fromPercentEncoding(address.mid(span.start, span.length).toUtf8());
}

QString remoteUrlHost(const QString& address) {
    const PathSpan span = findPath(address);
    if (span.start < 0) return address;
    return address.left(span.start) + address.mid(span.start + span.length);
}

ComputerAndPath splitDefaultDatabase(const QString& text) {
    if (text.count(QLatin1Char(':')) != 2) return {{}, text};
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The computer name is cut where it stands, so a path that happens to
    // repeat it ("c:c:\...") keeps its drive.
    return {text.left(colon), text.mid(colon + 1)};
}

}  // namespace nrv
