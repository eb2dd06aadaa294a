#pragma once

#include <QString>

class QWidget;

namespace nrv {

// The width a window needs for a window manager to show its whole title:
// the title in a bold form of the desktop's font, with room for the icon
// and the buttons most title bars carry beside it.
int titleRoom(const QWidget* window, const QString& title);

}  // namespace nrv
