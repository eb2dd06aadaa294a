#pragma once

#include <QString>
#include <QStringList>

namespace nrv {

// What a line of a backup's or restore's output (gbak's, through the
// services manager) is, told by the forms gbak writes, never by a word that
// may stand anywhere in it: a table called ERROR_LOG or WARNINGS is named in
// ordinary progress lines.
enum class GbakLine {
    NormalEnd,     // the line a run that went through to its end writes
    Error,         // "ERROR:…", "gbak: ERROR:…", "Exiting before completion…"
    Warning,       // "WARNING:…", "gbak: WARNING:…"
    VolumePrompt,  // asks for the next volume of the backup, or for a name
    Other,         // progress and everything else
};
GbakLine classifyGbakLine(const QString& line);
// A line of gbak's own ("gbak:…") that is neither an error, a warning nor a
// prompt: one that a verbose run adds to tell what it does.
bool isVerboseGbakLine(const QString& line);

// Follows a restore's output and tells whether it went through to its end:
// a restore whose backup ends early may ask for another volume and then
// stop without an error status, leaving a partial database.
class RestoreOutputJudge {
public:
    void take(const QString& line);
    // The run reached its normal end with no error and no prompt on the way.
    bool complete() const { return normalEnd_ && trouble_.isEmpty(); }
    // The error and prompt lines, in order (the engine's own words).
    const QStringList& trouble() const { return trouble_; }

private:
    bool normalEnd_ = false;
    QStringList trouble_;
};

// Whether a restore's failure text speaks of the backup's content (cut
// short, damaged, not a backup) rather than of the target or the server.
bool failureIsInTheBackup(const QString& engineText);

}  // namespace nrv
