// A program for the termination test: it takes SIGTERM the way norvaneconfig
// does, loads the embedded engine, and runs a statement that never ends on
// its main thread. Prints "running" once the statement is about to start.
#include <QCoreApplication>
#include <cstdio>

#include "common/Error.h"
#include "common/Termination.h"
#include "firebird/FbAttachment.h"

int main(int argc, char** argv) {
    nrv::installTermination(&nrv::FbAttachment::cancelAll,
                            [] { QCoreApplication::exit(128 + 15); });
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    nrv::FbAttachment att;
    try {
        att.createDatabase(QString::fromLocal8Bit(argv[1]), QStringLiteral("SYSDBA"),
                           QStringLiteral("masterkey"));
        std::puts("running");
        std::fflush(stdout);
        att.executeText(QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (1 = 1) DO I = BIN_AND(I + 1, "
            "1023); END"));
    } catch (const nrv::Error& e) {
        std::printf("stopped: %s\n", e.message().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    att.detach();
    return app.exec();
}
