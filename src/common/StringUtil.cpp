#include "StringUtil.h"

namespace nrv {

int StringToCaseSelect(const QString& selector, const QStringList& caseList) {
    for (int i = 0; i < caseList.size(); ++i)
        if (caseList[i].compare(selector, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

namespace {
int lastSeparator(const QString& path) {
    int i = path.size() - 1;
    while (i >= 0 && path[i] != QLatin1Char('/') && path[i] != QLatin1Char('\\') &&
           path[i] != QLatin1Char(':'))
        --i;
    return i;
}
}  // namespace

QString ExtractFilePath(const QString& path) {
    return path.left(lastSeparator(path) + 1);
}

QString ExtractFileName(const QString& path) {
    return path.mid(lastSeparator(path) + 1);
}

}  // namespace nrv
