#include "NamedParams.h"

#include "common/Error.h"

namespace nrv {

namespace {
bool isNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
// Position just past the literal or quoted identifier that starts at i
// (a doubled quote stays inside it); the end of the text when unclosed.
qsizetype quotedEnd(const QString& sql, qsizetype i) {
    const qsizetype n = sql.size();
    const QChar quote = sql[i];
    qsizetype j = i + 1;
    while (j < n) {
        if (sql[j] == quote) {
            if (j + 1 < n && sql[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return n;
}

// Steps over blanks, comments, literals and quoted identifiers from i and
// returns the position of the next word (or n); the word's length in len.
qsizetype nextWord(const QString& sql, qsizetype i, qsizetype* len) {
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            i = quotedEnd(sql, i);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            i = j < 0 ? n : j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (isNameStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            *len = j - i;
            return i;
        } else {
            ++i;
        }
    }
    *len = 0;
    return n;
}

// Where PSQL code starts in the statement (n when it has none): from there on
// a colon names a variable, not a parameter.
qsizetype psqlStart(const QString& sql) {
    const qsizetype n = sql.size();
    auto word = [&](qsizetype at, qsizetype len) { return sql.mid(at, len).toUpper(); };
    qsizetype len = 0;
    qsizetype at = nextWord(sql, 0, &len);
    const QString first = word(at, len);
    if (first == QLatin1String("EXECUTE")) {
        at = nextWord(sql, at + len, &len);
        if (word(at, len) != QLatin1String("BLOCK")) return n;
        // The body starts after the first AS outside the input list.
        int depth = 0;
        qsizetype i = at + len;
        while (i < n) {
            const qsizetype w = nextWord(sql, i, &len);
            for (qsizetype k = i; k < w; ++k) {
                if (sql[k] == QLatin1Char('(')) ++depth;
                if (sql[k] == QLatin1Char(')')) --depth;
            }
            if (w >= n) return n;
            if (depth == 0 && word(w, len) == QLatin1String("AS")) return w + len;
            i = w + len;
        }
        return n;
    }
    if (first == QLatin1String("CREATE") || first == QLatin1String("ALTER") ||
        first == QLatin1String("RECREATE")) {
        // CREATE [OR ALTER] PROCEDURE|FUNCTION|TRIGGER|PACKAGE [BODY] ...
        qsizetype i = at + len;
        for (int k = 0; k < 3 && i < n; ++k) {
            const qsizetype w = nextWord(sql, i, &len);
            const QString kw = word(w, len);
            if (kw == QLatin1String("PROCEDURE") || kw == QLatin1String("FUNCTION") ||
                kw == QLatin1String("TRIGGER") || kw == QLatin1String("PACKAGE"))
                return 0;
            if (kw != QLatin1String("OR") && kw != QLatin1String("ALTER")) break;
            i = w + len;
        }
    }
    return n;
}

}  // namespace

NamedParamSql parseNamedParams(const QString& sql) {
    NamedParamSql out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    const qsizetype psql = psqlStart(sql);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Literal or quoted identifier; a doubled quote stays inside.
            const qsizetype end = quotedEnd(sql, i);
            out.sql += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            out.sql += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out.sql += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (i >= psql) {
            out.sql += c;
            ++i;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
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
