#pragma once

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>

#include "ScriptedPrompts.h"
#include "app/MainWindow.h"
#include "config/Container.h"

namespace nrv::test {

// A program folder in a temporary directory and the main window started in
// it, with scripted prompts installed after the window's own.
class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TfrmConfig> win;
    std::unique_ptr<ScriptedPrompts> prompts;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString cfgPath() const { return path(QStringLiteral("nrvconfig.cfg")); }

    // Creates and shows the window; waits for the deferred load unless told not to.
    void start(QStringList args = {}, bool waitForLoad = true);
    // Closes the window; returns whether it closed.
    bool closeWindow();
    // Reads nrvconfig.cfg back and returns the table stored under key
    // (empty, inactive table when there is none).
    std::unique_ptr<MemTable> stored(const QString& key) const;
    // Writes a container file holding the given tables under their keys.
    void writeConfig(const QList<QPair<QString, const MemTable*>>& tables) const;

    void TearDown() override;
};

// A company table in the current layout with the given rows
// (name, remote, default).
std::unique_ptr<MemTable> companies(const QList<std::tuple<QString, bool, bool>>& rows);

}  // namespace nrv::test
