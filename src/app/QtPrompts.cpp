#include "QtPrompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace nrv {

MsgResult QtPrompts::message(const QString& text, MsgKind kind, MsgButtons buttons) {
    QMessageBox box(parent_);
    box.setWindowTitle(QStringLiteral("Norvane Client Configuration"));
    box.setText(text);
    switch (kind) {
        case MsgKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgKind::Confirmation:
            box.setIcon(QMessageBox::Question);
            break;
        case MsgKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    if (buttons == MsgButtons::OK) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return MsgResult::OK;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

namespace {

void prepare(QFileDialog& d, const FileDialogSpec& spec) {
    if (!spec.title.isEmpty()) d.setWindowTitle(spec.title);
    if (!spec.initialDir.isEmpty()) d.setDirectory(spec.initialDir);
    const QStringList filters = filterToNameFilters(spec.filter);
    if (!filters.isEmpty()) d.setNameFilters(filters);
    if (!spec.defaultExt.isEmpty()) d.setDefaultSuffix(spec.defaultExt);
    if (!spec.fileName.isEmpty()) d.selectFile(spec.fileName);
}

}  // namespace

std::optional<QString> QtPrompts::openFile(const FileDialogSpec& spec) {
    QFileDialog d(parent_);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(spec.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    prepare(d, spec);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return d.selectedFiles().first();
}

std::optional<QString> QtPrompts::saveFile(const FileDialogSpec& spec) {
    QFileDialog d(parent_);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    if (!spec.overwritePrompt) d.setOption(QFileDialog::DontConfirmOverwrite, true);
    prepare(d, spec);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return d.selectedFiles().first();
}

std::optional<QString> QtPrompts::pickFolder(const QString& title, const QString& initialDir) {
    const QString dir = QFileDialog::getExistingDirectory(parent_, title, initialDir);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

}  // namespace nrv
