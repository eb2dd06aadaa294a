// SIGTERM ends the program, also while the embedded engine, which takes the
// signal for itself once loaded, runs a statement that never ends.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

TEST(Termination, SigtermEndsAProgramWaitingInTheEngine) {
    QTemporaryDir dir;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(NRV_TERMINATION_HELPER), {dir.filePath(QStringLiteral("LOOP.FDB"))});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("running") && t.elapsed() < 30000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        out += p.readAll();
    }
    ASSERT_TRUE(out.contains("running")) << out.toStdString();
    QThread::msleep(300);  // into the statement
    p.terminate();         // SIGTERM
    const bool ended = p.waitForFinished(6000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    out += p.readAll();
    ASSERT_TRUE(ended) << "still running 6 s after SIGTERM: " << out.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + 15);
    // The engine was asked to stop the statement, not the process killed.
    EXPECT_TRUE(out.contains("stopped:")) << out.toStdString();
}
