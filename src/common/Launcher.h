#pragma once

#include <QString>

namespace nrv {

// A launcher text taken apart: the file to start and its parameter text.
struct LaunchParts {
    QString file;
    QString params;
};

// Separates the program from its parameters. Only a Windows program or script
// extension (.exe, .bat, .cmd, .com, .vbs, .vbe, .scr, .reg) at the first "."
// of the text, followed by a blank, splits; everything else is one name, so a
// folder with a dot in its name, or an address, is never split. With
// includeFileQuotes, parameters that name a file and contain a blank are put
// in double quotes (inner quotes doubled) unless they already begin with one.
LaunchParts SplitLaunchText(const QString& sFileName, bool includeFileQuotes);

// The message for one of the shell's four reported failures; empty for any
// other code.
QString ShellErrorText(int code);

// Starts a program, batch file, document or web address, optionally followed
// by a blank and parameters, with the shell verb ShellAction. A blank text does
// nothing. Failures the shell reports as file not found, path not found,
// access denied or no associated application are returned as text in silent
// mode and otherwise shown in an error box (the result is then empty); other
// failures say nothing. AsAdmin starts the file elevated and throws
// nrv::Error when that fails. Never waits for the started program.
QString LaunchExtProgram(const QString& sFileName, const QString& ShellAction,
                         bool IncludeFileQuotes, bool AsAdmin, bool SilentMode);

}  // namespace nrv
