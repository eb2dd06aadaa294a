#include "FbError.h"

#include <QRegularExpression>

namespace nrv {

namespace {

struct EngineState {
    const char* pattern;  // matched against the engine's text, without regard to case
    const char* words;
};

// The engine names these states in its own terms ("engine instance", "lock
// operation"); the user needs to know what holds the database and what to do.
const EngineState kStates[] = {
    {"already opened with engine instance, incompatible with current|is currently in use by "
     "another process",
     "The database is in use by another program or server: a Firebird server or another program "
     "has it open, so it cannot be opened here at the same time. Reach it through that server "
     "(its computer name in \"Computer Name/Port\"), or close the other program first."},
    {"^-?database .* shutdown$|database is shut ?down",
     "The database is shut down: its owner has taken it off line, and it must be brought back "
     "on line before it can be used."},
    {"can't access lock files' directory|can not access lock files directory",
     "The Firebird engine cannot use its lock folder, so it cannot open the database here."},
};

}  // namespace

QString engineStateInWords(const QString& engineText) {
    for (const EngineState& s : kStates) {
        const QRegularExpression re(
            QString::fromLatin1(s.pattern),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
        if (re.match(engineText).hasMatch())
            return QString::fromLatin1(s.words) + QStringLiteral("\n\n") + engineText;
    }
    return engineText;
}

}  // namespace nrv
