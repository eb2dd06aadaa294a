/*
 * Logs the output of one database operation at a time and lets the user save it as a text file. A
 * run goes begin, append for each message, then end; begin clears the text and the count, and end
 * reveals the panel only if something was appended. The kind given to begin or setKind stays after
 * the run, so saveLog can still choose a fitting file name when the button is pressed later.
 */
#include "ActivityLogPanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "widgets/FontUnits.h"

namespace nrv {

ActivityLogPanel::ActivityLogPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlLog"));
    setFixedHeight(fontHeight(this, 137));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto* buttons = new QWidget(this);
    // The lower-case "log" of pnllogButtons and memlog is how they are known; keep it.
    buttons->setObjectName(QStringLiteral("pnllogButtons"));
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    auto* close = new QPushButton(tr("Clos&e Log"), buttons);
    close->setObjectName(QStringLiteral("btnCloseLog"));
    auto* save = new QPushButton(tr("Save Lo&g"), buttons);
    save->setObjectName(QStringLiteral("btnSaveLog"));
    // An auto-default button would answer Enter if the panel ever sat in a dialog.
    for (QPushButton* b : {close, save}) {
        b->setAutoDefault(false);
        bl->addWidget(b);
    }
    bl->addStretch(1);
    memlog_ = new QPlainTextEdit(this);
    memlog_->setObjectName(QStringLiteral("memlog"));
    memlog_->setReadOnly(true);
    l->addWidget(buttons);
    l->addWidget(memlog_, 1);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(save, &QPushButton::clicked, this, &ActivityLogPanel::saveLog);
}

void ActivityLogPanel::begin(LogKind kind) {
    memlog_->clear();
    lineCount_ = 0;
    kind_ = kind;
}

void ActivityLogPanel::append(const QString& line) {
    memlog_->appendPlainText(line);
    // Counts calls, not text lines: a message with a line break inside still adds one.
    ++lineCount_;
    // Keep the window painted while the operation runs; what the user does
    // meanwhile waits until the operation is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ActivityLogPanel::end() {
    if (lineCount_ > 0) show();
}

QString ActivityLogPanel::text() const {
    return memlog_->toPlainText();
}

void ActivityLogPanel::saveLog() {
    FileDialogOptions dialog;
    // The folder source is optional, and calling an empty std::function would throw.
    if (saveFolder_) dialog.initialDir = saveFolder_();
    dialog.defaultExt = QStringLiteral("txt");
    dialog.filter = QStringLiteral("Text Files|*.txt|All File|*.*");
    dialog.overwritePrompt = true;
    switch (kind_) {
        case LogKind::Validation:
            lastSaveName_ = QStringLiteral("Validate_Log.txt");
            break;
        case LogKind::Backup:
            lastSaveName_ = QStringLiteral("Backup_Log.txt");
            break;
        case LogKind::Restore:
            lastSaveName_ = QStringLiteral("Restore_Log.txt");
            break;
        // Without a kind the name of the previous save is offered again, or none before the first.
        case LogKind::None:
            break;
    }
    dialog.fileName = lastSaveName_;
    const auto chosen = prompts().saveFile(dialog);
    if (!chosen) return;
    QByteArray bytes;
    const QStringList lines = memlog_->toPlainText().split(QLatin1Char('\n'));
    // Each line gets its own CR LF, the last one too: "a\nb" is written as "a\r\nb\r\n".
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    try {
        writeFileAtomically(*chosen, bytes);
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

}  // namespace nrv
