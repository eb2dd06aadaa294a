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

}  // namespace nrv
