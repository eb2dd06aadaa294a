#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "maintenance/Validation.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace nrv {

// What the user picked for one validation run.
struct ValidateChoice {
    QString mode;  // as shown or typed: "Check", "Repair", "Sweep", "Analyze", ...
    RepairOptions repair;
};

// The validation options dialog (component validateoptions): five check
// boxes, the mode (an editable list, so "Analyze" can be typed) and
// "Validate". Its controls carry their component names as objectNames.
class ValidateOptionsDialog : public QDialog {
    Q_OBJECT

public:
    // company: named on the dialog's first line (none when empty).
    explicit ValidateOptionsDialog(QWidget* parent = nullptr, const QString& company = {});

    // The choices the controls show now.
    ValidateChoice choice() const;

    // Shows a fresh dialog modally; the choice when the user pressed
    // "Validate", nullopt otherwise. When a dialog is already open and
    // visible, it is brought to the front and nullopt is returned at once.
    static std::optional<ValidateChoice> ask(const QString& company = {});

    // One of the four modes, compared without regard to case.
    static bool isKnownMode(const QString& text);

private:
    QCheckBox* full_;
    QCheckBox* pages_;
    QCheckBox* mend_;
    QCheckBox* checksum_;
    QCheckBox* killShadows_;
    QComboBox* mode_;
    QPushButton* validate_;
};

}  // namespace nrv
