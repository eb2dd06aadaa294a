/*
 * Asks for a validation mode and five repair switches in a modal dialog, and returns them as a
 * ValidateChoice, or nullopt when the user backs out. ask() is the way in: it builds the dialog,
 * centers it, runs it and reads choice() after acceptance. g_open points to the running dialog, so
 * a second call brings that one forward instead of opening another. The validator and the button's
 * check use the same list of modes, so they agree on what is a valid word.
 */
#include "ValidateOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QValidator>

#include "TitleRoom.h"
#include "common/Prompts.h"

namespace nrv {

namespace {
QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The dialog of the run in progress, if any.
QPointer<ValidateOptionsDialog> g_open;

const QStringList& knownModes() {
    static const QStringList kModes = {QStringLiteral("Check"), QStringLiteral("Repair"),
                                       QStringLiteral("Analyze"), QStringLiteral("Sweep")};
    return kModes;
}

// The mode box takes typing only on the way to one of the four modes
// ("Analyze" is typed, the list does not offer it); anything else would run
// nothing and look like a validation that found nothing.
class ModeValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Case and outer spaces are ignored. "an" begins Analyze and is Intermediate, "analyze" is
    // Acceptable, and "ax" begins no mode, so it is Invalid and the keystroke is refused. Empty
    // text is Intermediate, so the box can be cleared before typing.
    State validate(QString& input, int&) const override {
        const QString typed = input.trimmed();
        bool partial = typed.isEmpty();
        for (const QString& mode : knownModes()) {
            if (mode.compare(typed, Qt::CaseInsensitive) == 0) return Acceptable;
            partial = partial || mode.startsWith(typed, Qt::CaseInsensitive);
        }
        return partial ? Intermediate : Invalid;
    }
};
}  // namespace

ValidateOptionsDialog::ValidateOptionsDialog(QWidget* parent, const QString& company)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(tr("Options"));

    full_ = checkBox(this, "chbxFull", "Validate &Full");
    pages_ = checkBox(this, "chbxPages", "Validate &Pages");
    mend_ = checkBox(this, "chbxMend", "&Mend Records");
    checksum_ = checkBox(this, "chbxChecksum", "Ignore &Checksum");
    killShadows_ = checkBox(this, "chbxKillShadows", "&Kill Shadows");

    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("cbxMode"));
    mode_->setEditable(true);
    mode_->addItems({QStringLiteral("Check"), QStringLiteral("Repair"), QStringLiteral("Sweep")});
    mode_->setCurrentText(QStringLiteral("Check"));
    // Comes after setEditable(true), because the validator is set on the line edit which that call
    // creates.
    mode_->setValidator(new ModeValidator(mode_));
    // A typed mode stays as typed; it is not added to the list.
    mode_->setInsertPolicy(QComboBox::NoInsert);

    validate_ = new QPushButton(tr("&Validate"), this);
    validate_->setObjectName(QStringLiteral("btnLoad"));
    validate_->setDefault(true);
    connect(validate_, &QPushButton::clicked, this, [this] {
        // The validator lets unfinished words stand, so "Rep" can still be in the box when the
        // button is pressed. The full word is required here, and the dialog stays open until it is
        // given.
        if (isKnownMode(mode_->currentText())) {
            accept();
            return;
        }
        prompts().error(QStringLiteral("The mode must be one of Check, Repair, Analyze or Sweep."));
        mode_->setFocus();
    });

    auto* layout = new QVBoxLayout(this);
    if (!company.isEmpty()) {
        // Which database is about to be validated, before anything is chosen.
        auto* subject = new QLabel(tr("Validate the database of %1").arg(company), this);
        subject->setObjectName(QStringLiteral("lblCompany"));
        // Keeps a company name that contains markup characters from being shown as rich text.
        subject->setTextFormat(Qt::PlainText);
        layout->addWidget(subject);
    }
    for (QCheckBox* box : {full_, pages_, mend_, checksum_, killShadows_}) layout->addWidget(box);
    auto* modeRow = new QHBoxLayout;
    auto* modeLabel = new QLabel(tr("Mo&de"), this);
    // Alt+D on the label moves the focus to the mode box, which has no caption of its own.
    modeLabel->setBuddy(mode_);
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(mode_, 1);
    layout->addLayout(modeRow);
    layout->addWidget(validate_);
    // Wide enough that a window manager shows the whole title.
    layout->addSpacerItem(new QSpacerItem(titleRoom(this, windowTitle()), 0, QSizePolicy::Minimum,
                                          QSizePolicy::Fixed));
    // The dialog keeps to the layout's size hint and cannot be resized, so the spacer above is
    // what gives it room for the title.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Needs a whole mode name: " repair " passes, while "Rep" and empty text do not.
bool ValidateOptionsDialog::isKnownMode(const QString& text) {
    for (const QString& mode : knownModes())
        if (mode.compare(text.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

ValidateChoice ValidateOptionsDialog::choice() const {
    ValidateChoice c;
    // The mode keeps the case it was typed in, so "sweep" is returned as "sweep" and has to be
    // compared without regard to case.
    c.mode = mode_->currentText().trimmed();
    c.repair.validateFull = full_->isChecked();
    c.repair.validatePages = pages_->isChecked();
    c.repair.mendRecords = mend_->isChecked();
    c.repair.ignoreChecksum = checksum_->isChecked();
    c.repair.killShadows = killShadows_->isChecked();
    return c;
}

std::optional<ValidateChoice> ValidateOptionsDialog::ask(const QString& company) {
    // exec() runs its own event loop, so this function can be entered again while a dialog is
    // open. The second caller gets nullopt, the same answer as for a dismissed dialog, and the
    // first call goes on waiting.
    if (g_open) {
        if (g_open->isVisible()) {
            if (g_open->isMinimized()) g_open->showNormal();
            g_open->raise();
            g_open->activateWindow();
            return std::nullopt;
        }
        g_open->close();
    }

    ValidateOptionsDialog dialog(nullptr, company);
    g_open = &dialog;
    // The final size is needed before the move, which subtracts the dialog's own center. With a
    // screen center of (959, 539) and a 400 by 300 dialog, whose center is (199, 149), the corner
    // goes to (760, 390).
    dialog.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    const int answer = dialog.exec();
    // The dialog lives on this function's stack, so the shared pointer is cleared as soon as the
    // run is over.
    g_open = nullptr;
    if (answer != QDialog::Accepted) return std::nullopt;
    return dialog.choice();
}

}  // namespace nrv
