#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace nrv {

// Exit status of the program run without its window.
// Busy: another run works on the same database. A run ended by SIGTERM,
// SIGINT or SIGHUP ends with 128 + the signal's number; such a signal that
// comes once the run's work is over changes nothing: the run ends with its
// own status.
enum class HeadlessExit { Ok = 0, Failed = 1, Usage = 2, Busy = 3 };

// Runs what the arguments (without the program path) ask for, without a
// window: the standard options, the company list, and backup, validation and
// restore through the same maintenance functions as the Action menu. Needs a
// QCoreApplication (not a QApplication: nothing here creates a widget).
//
// The companies and the database user come from "nrvconfig.cfg" in
// programDir, which is only read. Service output lines go to standard output
// as they arrive, errors to standard error; with --quiet only the errors. On
// a terminal, standard error also carries one line of progress that is drawn
// over itself. No password is taken from the
// arguments, and none is ever printed.
//
// system: what the run takes from the machine it runs on, so that a test can
// run it in its own process and make a server count as another computer.
struct HeadlessSystem {
    // Whether a company's server runs on this computer (see isThisComputer).
    std::function<bool(const QString& host)> isThisComputer;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // Whether a stream is a terminal, where the progress line is drawn.
    // Empty: isatty.
    std::function<bool(std::FILE*)> isTerminal;
    // Called with the new backup file once it is written, before it is
    // verified: what may befall a file on its disk (tests damage it here).
    std::function<void(const QString& backupFile)> afterBackup;
    // The program that --backup --all runs for each company. Empty: this
    // program.
    QString program;
    // Called once the run's work is over and how it ends is decided, just
    // before runHeadless returns: what may still come then (a stopping
    // signal, which a test sends here).
    std::function<void()> afterWork;
};
HeadlessExit runHeadless(const QStringList& args, const QString& programDir);
HeadlessExit runHeadless(const QStringList& args, const QString& programDir,
                         const HeadlessSystem& system);

}  // namespace nrv
