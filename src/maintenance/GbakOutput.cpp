#include "GbakOutput.h"

#include <QRegularExpression>

namespace nrv {

namespace {

// gbak puts "gbak:" in front of its lines, with or without a blank.
QString withoutPrefix(const QString& line) {
    QString text = line.trimmed();
    if (text.startsWith(QLatin1String("gbak:"))) text = text.mid(5).trimmed();
    return text;
}

}  // namespace

GbakLine classifyGbakLine(const QString& line) {
    const QString text = withoutPrefix(line);
    if (text.startsWith(QLatin1String("ERROR:")) ||
        text.startsWith(QLatin1String("Exiting before completion")) ||
        text.startsWith(QLatin1String("-Exiting before completion")))
        return GbakLine::Error;
    if (text.startsWith(QLatin1String("WARNING:"))) return GbakLine::Warning;
    // The prompt of a backup that ends before its end record: "Done with
    // volume #1, "cut.fbk"", "Press return to reopen that file, or type a
    // new name followed by return to open a different file.", "Name:".
    static const QRegularExpression kPrompt(
        QStringLiteral("^(?:Done with volume #|Volume #\\d+ of .* finished|Press return to reopen|"
                       "name followed by return|Name:|Type a file name)"));
    if (kPrompt.match(text).hasMatch()) return GbakLine::VolumePrompt;
    if (text == QLatin1String("finishing, closing, and going home") ||
        text.startsWith(QLatin1String("closing file, committing, and finishing")))
        return GbakLine::NormalEnd;
    return GbakLine::Other;
}

bool isVerboseGbakLine(const QString& line) {
    if (!line.trimmed().startsWith(QLatin1String("gbak:"))) return false;
    const GbakLine kind = classifyGbakLine(line);
    return kind == GbakLine::NormalEnd || kind == GbakLine::Other;
}

void RestoreOutputJudge::take(const QString& line) {
    switch (classifyGbakLine(line)) {
        case GbakLine::NormalEnd:
            normalEnd_ = true;
            break;
        case GbakLine::Error:
        case GbakLine::VolumePrompt:
            trouble_ << line.trimmed();
            break;
        default:
            break;
    }
}

bool failureIsInTheBackup(const QString& engineText) {
    static const QRegularExpression kForms(
        QStringLiteral("backup file|Backup incomplete|unexpected end of file|expected backup "
                       "version|Bad attributes for restoring|Expected .* attribute|"
                       "Unexpected I/O error while reading|wrong length record|"
                       "expected data attribute|decompression|checksum"),
        QRegularExpression::CaseInsensitiveOption);
    return kForms.match(engineText).hasMatch();
}

}  // namespace nrv
