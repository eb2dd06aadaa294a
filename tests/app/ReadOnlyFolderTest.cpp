// A program folder the user cannot write: the window says so when it
// starts, reports a change it cannot store at the first close, and ends at
// the second, leaving the file as it was.
#include <sys/fsuid.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "AppFixture.h"
#include "TempDir.h"

using namespace nrv;
using namespace nrv::test;

namespace {

// The file system rights of an ordinary user for this thread (the one the
// window runs on), also when the tests run as root, whom permission bits do
// not stop: the file system user id decides what a file operation may do.
class OrdinaryUser {
public:
    OrdinaryUser() {
        if (::geteuid() != 0) return;
        previous_ = ::setfsuid(kNobody);
        changed_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kNobody;
    }
    ~OrdinaryUser() {
        if (changed_) ::setfsuid(static_cast<uid_t>(previous_));
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    bool ok() const { return ::geteuid() != 0 || changed_; }

private:
    static constexpr uid_t kNobody = 65534;
    int previous_ = 0;
    bool changed_ = false;
};

constexpr QFileDevice::Permissions kReadable =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions kSearchable =
    kReadable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

using ReadOnlyFolder = AppFixture;

TEST_F(ReadOnlyFolder, AChangeIsReportedAtTheFirstCloseAndTheSecondEnds) {
    auto rows = companies({{"A", false, true}, {"B", false, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    const QByteArray before = readAll(cfgPath());
    ASSERT_TRUE(QFile::setPermissions(cfgPath(), kReadable | QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), kSearchable));
    {
        OrdinaryUser user;
        ASSERT_TRUE(user.ok());
        start();
        // Told once, where it stays in sight, before any change is made.
        EXPECT_TRUE(prompts->shown.isEmpty());
        EXPECT_TRUE(win->windowTitle().startsWith("Norvane Client Configuration (read-only"))
            << win->windowTitle().toStdString();
        EXPECT_TRUE(win->windowTitle().contains(cfgPath())) << win->windowTitle().toStdString();

        // A change: "Select Company on Startup", ticked with the keyboard.
        auto* tick = child<QCheckBox>("chbxSelectCompanyLoc");
        tick->setFocus();
        QTest::keyClick(tick, Qt::Key_Space);
        ASSERT_TRUE(tick->isChecked());
        ASSERT_TRUE(win->config().generalSettings().isModified());

        EXPECT_FALSE(closeWindow());
        ASSERT_EQ(prompts->shown.size(), 1);
        const QString told = prompts->shown[0].text;
        EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
        EXPECT_TRUE(told.contains("not stored")) << told.toStdString();
        EXPECT_TRUE(told.contains(cfgPath())) << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(EACCES))))
            << told.toStdString();

        EXPECT_TRUE(closeWindow());
        EXPECT_EQ(prompts->shown.size(), 1);
        win.reset();
    }
    EXPECT_EQ(readAll(cfgPath()), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"nrvconfig.cfg"});
    QFile::setPermissions(dir.path(), kSearchable | QFileDevice::WriteOwner);
}

TEST_F(ReadOnlyFolder, AWritableFolderKeepsThePlainCaption) {
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    EXPECT_EQ(win->windowTitle(), "Norvane Client Configuration");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"nrvconfig.cfg"});
}

}  // namespace
