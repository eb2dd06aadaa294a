#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <csignal>
#include <cstdint>

#include "MainWindow.h"
#include "cli/Headless.h"
#include "cli/HeadlessOptions.h"
#include "common/Termination.h"
#include "firebird/FbAttachment.h"
#include "firebird/FbClient.h"
#include "maintenance/RunFiles.h"

namespace {

// The program's version as an ELF note, so that the update page reads our own
// version the way it reads the Windows programs' version resources.
constexpr char kVersionText[] = NRV_VERSION;
constexpr std::uint32_t pad4(std::uint32_t n) {
    return (n + 3) & ~std::uint32_t(3);
}
struct VersionNote {
    std::uint32_t nameSize = 8;
    std::uint32_t descSize = sizeof kVersionText;
    std::uint32_t type = 1;
    char name[8] = "Norvane";
    char desc[pad4(sizeof kVersionText)] = NRV_VERSION;
};
[[gnu::used, gnu::section(".note.norvane.version"),
  gnu::aligned(4)]] const VersionNote kVersionNote{};

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load the engine, which would take SIGTERM for
    // itself: the program ends on it, storing what the window holds when it
    // can.
    nrv::installTermination(&nrv::FbAttachment::cancelAll, [] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) w->close();
        QCoreApplication::exit(128 + nrv::terminationSignal());
    });
    // A run ended by force leaves no working file under its hidden name.
    nrv::setBeforeForcedEnd(&nrv::removeAllWorkFiles);

    // Decided before any QApplication exists: the headless work must run
    // where there is no display, and must never create a widget.
    QStringList given;
    for (int i = 1; i < argc; ++i) given << QString::fromLocal8Bit(argv[i]);
    if (nrv::isHeadlessCommandLine(given)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("norvaneconfig"));
        QCoreApplication::setApplicationVersion(QStringLiteral(NRV_VERSION));
        nrv::endProcess(
            static_cast<int>(nrv::runHeadless(given, QCoreApplication::applicationDirPath())));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvaneconfig"));
    QApplication::setApplicationVersion(QStringLiteral(NRV_VERSION));
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    int status = 0;
    {
        nrv::MainWindow window(args, QCoreApplication::applicationDirPath());
        window.show();
        status = app.exec();
    }
    // The window has stored its tables and written its log on closing, and
    // its attachments went with it.
    nrv::endProcess(status);
}
