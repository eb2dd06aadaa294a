/*
 * Declares the prompt calls, where file and folder choices come back as optional strings, and
 * keeps the widget the constructor is given for them to share.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "common/Prompts.h"

namespace nrv {

// The prompts seam with real Qt dialogs, parented to the main window.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parent) : parent_(parent) {}

    MsgResult message(const QString& text, MsgKind kind, MsgButtons buttons) override;
    std::optional<QString> openFile(const FileDialogOptions& dialog) override;
    std::optional<QString> saveFile(const FileDialogOptions& dialog) override;
    std::optional<QString> saveFileWithCheck(const FileDialogOptions& dialog,
                                             const QString& checkText, bool& checked) override;
    std::optional<QString> pickFolder(const QString& title, const QString& initialDir) override;

private:
    // A QPointer becomes null when the widget is destroyed, so the window may go first; it does
    // not own the widget.
    QPointer<QWidget> parent_;
};

}  // namespace nrv
