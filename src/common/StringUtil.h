#pragma once

#include <QString>
#include <QStringList>

namespace nrv {

// Position (from 0) of the first entry of caseList equal to selector when case
// is ignored; -1 if there is none.
int stringToCaseSelect(const QString& selector, const QStringList& caseList);

// Whether nothing is left of the text once leading and trailing spaces and
// control characters are removed.
bool isBlank(const QString& text);

}  // namespace nrv
