#pragma once

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include "ScriptedPrompts.h"

#include "app/ActivityLogPanel.h"
#include "app/MainWindow.h"
#include "app/UpdatesPage.h"
#include "config/ClientConfig.h"
#include "config/Container.h"
#include "config/MemTableModel.h"
#include "widgets/ProgressWindow.h"

namespace nrv::test {

// A program folder in a temporary directory and the main window started in
// it, with scripted prompts installed after the window's own.
class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> win;
    std::unique_ptr<ScriptedPrompts> prompts;

    // The window's component with this object name; fails the test when
    // there is none.
    template <typename T>
    T* child(const char* name) const {
        T* found = win ? win->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The window's progress window while one is shown, otherwise nullptr.
    ProgressWindow* progressWindow() const {
        return win ? win->findChild<ProgressWindow*>() : nullptr;
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString cfgPath() const { return path(QStringLiteral("nrvconfig.cfg")); }

    // Runs on the window after it is made and before it is shown.
    std::function<void(MainWindow&)> beforeShow;

    // Creates and shows the window; waits for the deferred load unless told not to.
    void start(QStringList args = {}, bool waitForLoad = true);
    // Closes the window; returns whether it closed.
    bool closeWindow();
    // Reads nrvconfig.cfg back and returns the table stored under key
    // (empty, inactive table when there is none).
    std::unique_ptr<MemTable> stored(const QString& key) const;
    // Writes a container file holding the given tables under their keys.
    void writeConfig(const QList<QPair<QString, const MemTable*>>& tables) const;

    // A question of the window's own message boxes (real prompts installed)
    // answered with Enter, as a user in a hurry answers it.
    struct EnterAnswer {
        QString asked;
        bool noIsDefault = false;
    };
    // Runs action, which brings up the question, and answers it with Enter.
    static EnterAnswer answerWithEnter(const std::function<void()>& action);

    void TearDown() override;
};

// A company table in the current layout with the given rows
// (name, remote, default).
std::unique_ptr<MemTable> companies(const QList<std::tuple<QString, bool, bool>>& rows);

}  // namespace nrv::test
