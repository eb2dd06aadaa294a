#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nrv {

// Every question, notice and file choice that program logic needs goes
// through this seam. A run is given its prompts in its RunContext: the main
// window's are the Qt dialogs, a run without the window writes notices to
// standard error, tests use a scripted fake that records what was shown and
// answers from a queue.

enum class MsgKind { Information, Confirmation, Warning, Error };
enum class MsgButtons { OK, YesNo };
enum class MsgResult { OK, Yes, No };

struct FileDialogOptions {
    QString title;
    QString initialDir;
    QString fileName;    // proposed name (save) or preselected name (open)
    QString defaultExt;  // without the dot; added when the chosen name has none
    QString filter;      // "Text Files|*.txt|All File|*.*" form; empty = no filter
    bool overwritePrompt = false;
    bool fileMustExist = false;
};

class Prompts {
public:
    virtual ~Prompts() = default;

    virtual MsgResult message(const QString& text, MsgKind kind, MsgButtons buttons) = 0;
    virtual std::optional<QString> openFile(const FileDialogOptions& dialog) = 0;
    virtual std::optional<QString> saveFile(const FileDialogOptions& dialog) = 0;
    virtual std::optional<QString> pickFolder(const QString& title, const QString& initialDir) = 0;
    // A save dialog with one check box, checkText, unticked at first;
    // checked is its state when a file was chosen (false otherwise). Without
    // an implementation of its own: the plain save dialog, left unticked.
    virtual std::optional<QString> saveFileWithCheck(const FileDialogOptions& dialog,
                                                     const QString& checkText, bool& checked) {
        Q_UNUSED(checkText);
        checked = false;
        return saveFile(dialog);
    }

    // Conveniences for the common forms.
    void info(const QString& text) { message(text, MsgKind::Information, MsgButtons::OK); }
    void warning(const QString& text) { message(text, MsgKind::Warning, MsgButtons::OK); }
    void error(const QString& text) { message(text, MsgKind::Error, MsgButtons::OK); }
    bool askYesNo(const QString& text, MsgKind kind = MsgKind::Information) {
        return message(text, kind, MsgButtons::YesNo) == MsgResult::Yes;
    }
};

// Answers OK / No / cancel and shows nothing.
Prompts& silentPrompts();
// The prompts of the window's context (defaultRunContext() in
// RunContext.h), for the window's own pages and dialogs, which no caller
// hands a context to; silent without a window.
Prompts& prompts();

// Splits a "Description|*.a;*.b|Other|*.*" filter into Qt's name filters
// ("Description (*.a *.b)").
QStringList filterToNameFilters(const QString& filter);

}  // namespace nrv
