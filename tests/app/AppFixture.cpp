/*
 * Starts a main window in a temporary folder, gives tests a way to write and read its
 * configuration file, and takes the window down again. The scripted prompts must come after the
 * window, whose constructor installs its own.
 */
#include "AppFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "ProgramFolder.h"

namespace nrv::test {

void AppFixture::start(QStringList args, bool waitForLoad) {
    ASSERT_TRUE(dir.isValid());
    win = std::make_unique<MainWindow>(std::move(args), dir.path());
    prompts = std::make_unique<ScriptedPrompts>();  // installed over the window's
    if (beforeShow) beforeShow(*win);
    win->show();
    win->activateWindow();
    (void)QTest::qWaitForWindowActive(win.get(), 2000);
    if (waitForLoad) {
        // Saving becomes possible once the deferred load is done, so canSave() marks its end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return win->config().canSave(); }, 5000));
    }
}

bool AppFixture::closeWindow() {
    const bool closed = win->close();
    return closed;
}

std::unique_ptr<MemTable> AppFixture::stored(const QString& key) const {
    ConfigContainer c;
    c.readFile(cfgPath());
    auto t = std::make_unique<MemTable>();
    loadTableFromContainer(*t, key, c);
    return t;
}

void AppFixture::writeConfig(const QList<QPair<QString, const MemTable*>>& tables) const {
    writeConfigFile(cfgPath(), tables);
}

AppFixture::EnterAnswer AppFixture::answerWithEnter(const std::function<void()>& action) {
    EnterAnswer result;
    QTimer answer;
    answer.setInterval(20);
    // The action blocks inside the message box, so a timer polls for the box from within that
    // loop. Text and default button are read before Return closes it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer.stop();
        result.asked = box->text();
        result.noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start();
    action();
    // Stops the polling when no question came up; the result then stays empty.
    answer.stop();
    return result;
}

void AppFixture::TearDown() {
    if (win) {
        // Leave no window behind whatever the test did.
        win->config().setCanSave(false);
        // With saving off and the table closed, close() has no reason to ask or write.
        win->config().companies().close();
        win->close();
        win.reset();
    }
    prompts.reset();
}

std::unique_ptr<MemTable> companies(const QList<std::tuple<QString, bool, bool>>& rows) {
    auto t = std::make_unique<MemTable>();
    t->setFieldDefs(ClientConfig::companiesLayout());
    t->open();
    for (const auto& [name, remote, isDefault] : rows) {
        t->append();
        t->setValue(QStringLiteral("CompanyName"), name);
        t->setValue(QStringLiteral("RemoteDatabase"), remote);
        // Other rows keep a null here, not false.
        if (isDefault) t->setValue(QStringLiteral("Default"), true);
        t->setValue(QStringLiteral("DatabasePath"), QStringLiteral("/data/%1.fdb").arg(name));
        t->post();
    }
    return t;
}

}  // namespace nrv::test
