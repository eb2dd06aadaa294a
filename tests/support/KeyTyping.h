#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

namespace nrv::test {

// Sends text key by key to whatever holds the keyboard focus, as a user
// types it; fallback takes the keys while no widget has the focus.
inline void typeText(const QString& text, QWidget* fallback = nullptr) {
    for (QChar ch : text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, ch.toLatin1());
    }
}

}  // namespace nrv::test
