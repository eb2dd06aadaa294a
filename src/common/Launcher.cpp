/*
 * Turns one launcher text into a file plus an argument list, hands them to the platform shell, and
 * maps its result code to a message. Launching first splits and quotes the text, then breaks the
 * parameter part into arguments. The elevated and the normal start part ways only after that, so
 * both see the same file and arguments.
 */
#include "Launcher.h"

#include <array>

#include "Prompts.h"
#include "common/platform/ShellExecute.h"

namespace nrv {

namespace {

bool isSplittingExtension(const QString& ext) {
    // Entries must be upper case, since the candidate is upper-cased before comparing, and a dot
    // plus three letters, since the caller cuts out four characters.
    static const std::array<const char*, 8> kExtensions = {".EXE", ".BAT", ".CMD", ".COM",
                                                           ".VBS", ".VBE", ".SCR", ".REG"};
    const QString upper = ext.toUpper();
    for (const char* e : kExtensions) {
        if (upper == QLatin1String(e)) return true;
    }
    return false;
}

// The extension of the last name in text: from its last "." as long as no
// folder or drive separator follows it.
QString fileExtension(const QString& text) {
    // Scanning backwards makes a separator end the search before a folder's dot is reached:
    // "C:\v1.2\readme" gives empty text.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.')) return text.mid(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':')) break;
    }
    return {};
}

}  // namespace

LaunchParts splitLaunchText(const QString& fileName, bool includeFileQuotes) {
    LaunchParts parts{fileName, {}};
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    // For "run.bat a b" the dot is at 3 and the blank at 7, giving "run.bat" and "a b". The size
    // check comes first to keep the index in range.
    if (dot >= 0 && dot + 4 < fileName.size() && fileName[dot + 4] == QLatin1Char(' ') &&
        isSplittingExtension(fileName.mid(dot, 4))) {
        parts.file = fileName.left(dot + 4);
        parts.params = fileName.mid(dot + 5);
    }
    if (includeFileQuotes && !fileExtension(parts.params).trimmed().isEmpty() &&
        parts.params.contains(QLatin1Char(' ')) && !parts.params.startsWith(QLatin1Char('"'))) {
        QString inner = parts.params;
        inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        parts.params = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    return parts;
}

QString shellErrorText(int code) {
    switch (code) {
        case shellcode::kFileNotFound:
            return QStringLiteral("File not found, make sure the file path is correct.");
        case shellcode::kPathNotFound:
            return QStringLiteral("The system cannot find the path specified");
        case shellcode::kAccessDenied:
            return QStringLiteral("The operating system denied access to the specified file");
        case shellcode::kNoAssociation:
            return QStringLiteral(
                "There is no application associated with the given filename extension.");
        default:
            return {};
    }
}

QString launchExtProgram(const QString& fileName, const LaunchOptions& options) {
    if (fileName.trimmed().isEmpty()) return {};
    const LaunchParts parts = splitLaunchText(fileName, options.includeFileQuotes);
    const QStringList args = splitCommandLine(parts.params);
    // This path returns before the code lookup, so shellAction and silentMode have no effect on
    // it.
    if (options.asAdmin) {
        shellExecuteElevated(parts.file, args);
        return {};
    }
    const QString text = shellErrorText(shellExecute(options.shellAction, parts.file, args));
    // Empty text covers success as well as codes without a message.
    if (text.isEmpty()) return {};
    if (options.silentMode) return text;
    prompts().message(text, MsgKind::Error, MsgButtons::OK);
    return {};
}

}  // namespace nrv
