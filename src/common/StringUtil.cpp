#include "StringUtil.h"

namespace nrv {

int stringToCaseSelect(const QString& selector, const QStringList& caseList) {
    for (int i = 0; i < caseList.size(); ++i)
        if (caseList[i].compare(selector, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace nrv
