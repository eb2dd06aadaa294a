#include <QApplication>

#include "MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvaneconfig"));
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    nrv::TfrmConfig frmConfig(args, QCoreApplication::applicationDirPath());
    frmConfig.show();
    return app.exec();
}
