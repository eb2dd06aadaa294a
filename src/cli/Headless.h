#pragma once

#include <QString>
#include <QStringList>

namespace nrv {

// Exit status of the program run without its window.
enum class HeadlessExit { Ok = 0, Failed = 1, Usage = 2 };

// Runs what the arguments (without the program path) ask for, without a
// window: the standard options, the company list, and backup, validation and
// restore through the same maintenance functions as the Action menu. Needs a
// QCoreApplication (not a QApplication: nothing here creates a widget).
//
// The companies and the database user come from "nrvconfig.cfg" in
// programDir, which is only read. Service output lines go to standard output
// as they arrive, errors to standard error. No password is taken from the
// arguments, and none is ever printed.
HeadlessExit runHeadless(const QStringList& args, const QString& programDir);

// Ends the process with the status, without the clean-up at exit. Firebird
// 3's embedded engine unloads itself at exit while a thread of its own may
// still run, and the process then dies of a segmentation fault after its
// work is done (its own tools do the same). By the time this is called every
// attachment and service has been detached, so the database and backup
// files are closed and complete; only the engine's unloading is skipped.
[[noreturn]] void endHeadless(HeadlessExit exit);

}  // namespace nrv
