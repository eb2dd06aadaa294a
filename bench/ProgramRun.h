#pragma once

// Running programs from a benchmark: the built program in a program folder
// of its own, and the reference tools it is measured against.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/support/ProgramFolder.h"

namespace nrv::bench {

// A program folder as an installation has it, "program" in dir: a copy of
// the built program (NRV_PROGRAM_FILE) and the configuration with one local
// company a row (name, database). Returns the program; ends the benchmark
// when it cannot be copied.
inline QString makeProgramFolder(const QString& dir,
                                 const QList<QPair<QString, QString>>& companies) {
    const QString folder = QDir(dir).filePath(QStringLiteral("program"));
    QDir().mkpath(folder);
    const QString program = test::copyProgram(QStringLiteral(NRV_PROGRAM_FILE), folder);
    if (program.isEmpty()) {
        std::fprintf(stderr, "cannot copy the program to %s\n", qPrintable(folder));
        std::exit(1);
    }
    test::writeLocalCompanies(folder, companies);
    return program;
}

struct Run {
    int exit = -1;  // -1: did not end normally
    bool crashed = false;
    double seconds = 0;
    QByteArray output;  // standard output and error
};

// Runs a program to its end, with nothing on its standard input.
// killAfterMs >= 0 kills it with SIGKILL that long after its start, if it
// still runs; workDir empty: this process's own.
inline Run runProgram(const QString& program, const QStringList& args, int killAfterMs = -1,
                      const QString& workDir = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForStarted(-1);
    if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs))
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(-1);
    Run r;
    r.seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exit = r.crashed ? -1 : p.exitCode();
    r.output = p.readAll();
    return r;
}

// Runs a program that must succeed and returns the seconds it took; ends
// the benchmark when it fails. gbak 3.0 sometimes dies in its engine's
// clean-up at exit after its work is done; that counts as finished, and the
// caller compares the results.
inline double timed(const QString& program, const QStringList& args) {
    const Run r = runProgram(program, args);
    if (r.crashed && program == QLatin1String("gbak")) {
        std::printf("  (gbak crashed at exit)\n");
        return r.seconds;
    }
    if (r.exit != 0) {
        std::fprintf(stderr, "%s %s failed (exit %d): %s\n", qPrintable(program),
                     qPrintable(args.join(QLatin1Char(' '))), r.exit, r.output.constData());
        std::exit(1);
    }
    return r.seconds;
}

inline double best(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

}  // namespace nrv::bench
