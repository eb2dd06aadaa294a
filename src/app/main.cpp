#include <QApplication>

#include "MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvaneconfig"));
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    nrv::MainWindow window(args, QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
