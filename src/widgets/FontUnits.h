#pragma once

#include <QFontMetrics>
#include <QSize>
#include <QWidget>

namespace nrv {

// Sizes in units of a widget's own font, so that the window follows the
// desktop's font and scale instead of fixing pixels. The window's
// proportions were drawn for a font whose average character is 5 pixels
// wide and whose line is 13 pixels high; a size given in those units keeps
// its proportions in whatever font the desktop uses.
inline int fontWidth(const QWidget* w, int units) {
    return units * w->fontMetrics().averageCharWidth() / 5;
}

inline int fontHeight(const QWidget* w, int units) {
    return units * w->fontMetrics().height() / 13;
}

inline QSize fontSize(const QWidget* w, int width, int height) {
    return {fontWidth(w, width), fontHeight(w, height)};
}

}  // namespace nrv
