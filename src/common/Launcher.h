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
LaunchParts splitLaunchText(const QString& fileName, bool includeFileQuotes);

// The message for one of the shell's four reported failures; empty for any
// other code.
QString shellErrorText(int code);

// How launchExtProgram starts its file. The defaults are what the program's
// own callers use: the shell's open action, file parameters quoted, neither
// elevated nor silent.
struct LaunchOptions {
    QString shellAction = QStringLiteral("OPEN");
    bool includeFileQuotes = true;
    bool asAdmin = false;
    bool silentMode = false;
};

// Starts a program, batch file, document or web address, optionally followed
// by a blank and parameters, with the shell verb shellAction. A blank text does
// nothing. Failures the shell reports as file not found, path not found,
// access denied or no associated application are returned as text in silent
// mode and otherwise shown in an error box (the result is then empty); other
// failures say nothing. asAdmin starts the file elevated and throws
// nrv::Error when that fails. Never waits for the started program.
QString launchExtProgram(const QString& fileName, const LaunchOptions& options = {});

}  // namespace nrv
