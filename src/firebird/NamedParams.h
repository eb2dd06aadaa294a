#pragma once

#include <QString>
#include <QStringList>

namespace nrv {

// SQL text with named parameters (":NAME") turned into the positional markers
// ("?") that Firebird prepares. Names are letters, digits, "_" and "$",
// starting with a letter or "_", compared without regard to case (kept in
// upper case). A name used twice gives two markers bound to the same value.
// Nothing inside string literals, quoted identifiers or comments is touched.
//
// PSQL code names its variables with the same colon, so it is left alone:
// the body of an EXECUTE BLOCK (after its AS; the block's input list may take
// parameters, "EXECUTE BLOCK (N INTEGER = :N) AS ... :I ..."), and the whole
// text of a statement that creates or alters a procedure, function, trigger
// or package.
struct NamedParamSql {
    QString sql;        // with "?" in place of each ":NAME"
    QStringList names;  // upper-case name of each marker, in order
};

// Throws nrv::Error for a "?" in the text: positional and named parameters
// are not mixed, so every marker has a name to bind.
NamedParamSql parseNamedParams(const QString& sql);

}  // namespace nrv
