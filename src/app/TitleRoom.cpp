#include "TitleRoom.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

namespace nrv {

int titleRoom(const QWidget* window, const QString& title) {
    QFont font = window->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // An icon and three buttons, each about two lines square, and margins.
    return metrics.horizontalAdvance(title) + 9 * metrics.height();
}

}  // namespace nrv
