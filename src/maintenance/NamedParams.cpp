/*
 * Rewrites SQL with :NAME parameters into the positional form with "?" in one pass from left to
 * right, collecting the names in the order of their markers. Quoted text and comments are copied
 * unchanged, so a colon or question mark inside them means nothing. A name used twice gives two
 * markers and two entries, so values must be bound by position in the list.
 */
#include "NamedParams.h"

#include "common/Error.h"

namespace nrv {

namespace {
// A digit cannot start a name, so ":1" is copied as plain text.
bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
}  // namespace

NamedParamSql parseNamedParams(const QString& sql) {
    NamedParamSql out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Literal or quoted identifier; a doubled quote stays inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote runs to the end of the text.
            const qsizetype end = j < n ? j + 1 : n;
            out.sql += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            out.sql += QStringView(sql).mid(i, j - i);
            // The line break itself is left for the next round, which copies it.
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out.sql += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            // Upper case makes :id and :Id the same name, "ID".
            out.names << sql.mid(i + 1, j - i - 1).toUpper();
            out.sql += QLatin1Char('?');
            i = j;
        } else if (c == QLatin1Char('?')) {
            throw Error(QStringLiteral("Unnamed parameter marker \"?\" in SQL text; use :NAME"));
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

}  // namespace nrv
