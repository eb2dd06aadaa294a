/*
 * Text helpers without state: a case-blind list search and a blank test.
 */
#include "StringUtil.h"

namespace nrv {

int stringToCaseSelect(const QString& selector, const QStringList& caseList) {
    for (int i = 0; i < caseList.size(); ++i)
        if (caseList[i].compare(selector, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool isBlank(const QString& text) {
    // Empty text skips the loop and counts as blank.
    for (QChar c : text)
        if (c > QLatin1Char(' ')) return false;
    return true;
}

}  // namespace nrv
