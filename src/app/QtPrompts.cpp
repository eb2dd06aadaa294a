#include "QtPrompts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpacerItem>

#include "TitleRoom.h"

namespace nrv {

MsgResult QtPrompts::message(const QString& text, MsgKind kind, MsgButtons buttons) {
    QMessageBox box(parent_);
    box.setWindowTitle(
        QCoreApplication::translate("nrv::QtPrompts", "Norvane Client Configuration"));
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
    // A short text makes a narrow box whose title the window manager cuts
    // ("Norvane ... figuration"): the box is made as wide as its title, once
    // its layout is final (icons and buttons make it anew).
    const auto widen = [&box] {
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(titleRoom(&box, box.windowTitle()), 0,
                                          QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    };
    if (buttons == MsgButtons::OK) {
        box.setStandardButtons(QMessageBox::Ok);
        widen();
        box.exec();
        return MsgResult::OK;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // A confirmation guards something that cannot be undone: Enter, or a
    // key pressed a moment too late, must not be the answer to it.
    box.setDefaultButton(kind == MsgKind::Confirmation ? QMessageBox::No : QMessageBox::Yes);
    widen();
    return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

namespace {

void prepare(QFileDialog& d, const FileDialogOptions& dialog) {
    if (!dialog.title.isEmpty()) d.setWindowTitle(dialog.title);
    if (!dialog.initialDir.isEmpty()) d.setDirectory(dialog.initialDir);
    const QStringList filters = filterToNameFilters(dialog.filter);
    if (!filters.isEmpty()) d.setNameFilters(filters);
    if (!dialog.defaultExt.isEmpty()) d.setDefaultSuffix(dialog.defaultExt);
    if (!dialog.fileName.isEmpty()) d.selectFile(dialog.fileName);
    // A name typed without an extension takes the chosen type's ("*.fbk.zst"
    // gives "fbk.zst"); a type of any file takes the dialog's own.
    if (!dialog.defaultExt.isEmpty())
        QObject::connect(&d, &QFileDialog::filterSelected, &d,
                         [&d, fallback = dialog.defaultExt](const QString& filter) {
                             static const QRegularExpression kFirst(
                                 QStringLiteral("\\(\\*\\.([A-Za-z0-9.]+)[;) ]"));
                             const QRegularExpressionMatch m = kFirst.match(filter);
                             d.setDefaultSuffix(m.hasMatch() ? m.captured(1) : fallback);
                         });
}

}  // namespace

std::optional<QString> QtPrompts::openFile(const FileDialogOptions& dialog) {
    QFileDialog d(parent_);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(dialog.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    prepare(d, dialog);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return d.selectedFiles().first();
}

std::optional<QString> QtPrompts::saveFile(const FileDialogOptions& dialog) {
    QFileDialog d(parent_);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    if (!dialog.overwritePrompt) d.setOption(QFileDialog::DontConfirmOverwrite, true);
    prepare(d, dialog);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return d.selectedFiles().first();
}

std::optional<QString> QtPrompts::saveFileWithCheck(const FileDialogOptions& dialog,
                                                    const QString& checkText, bool& checked) {
    checked = false;
    QFileDialog d(parent_);
    // Qt's own dialog, which has room for the check box under its file list.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    if (!dialog.overwritePrompt) d.setOption(QFileDialog::DontConfirmOverwrite, true);
    prepare(d, dialog);
    auto* box = new QCheckBox(checkText, &d);
    box->setObjectName(QStringLiteral("chbxFileDialogOption"));
    if (auto* grid = qobject_cast<QGridLayout*>(d.layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    else if (d.layout())
        d.layout()->addWidget(box);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    checked = box->isChecked();
    return d.selectedFiles().first();
}

std::optional<QString> QtPrompts::pickFolder(const QString& title, const QString& initialDir) {
    const QString dir = QFileDialog::getExistingDirectory(parent_, title, initialDir);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

}  // namespace nrv
