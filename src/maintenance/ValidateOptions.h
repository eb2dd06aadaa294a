#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace nrv {

// The validation options dialog (unit validateoptions): five check boxes,
// the mode (an editable list, so "Analyze" can be typed) and "Validate".
class TfrmOptions : public QDialog {
    Q_OBJECT

public:
    explicit TfrmOptions(QWidget* parent = nullptr);

    QCheckBox* chbxFull;
    QCheckBox* chbxPages;
    QCheckBox* chbxMend;
    QCheckBox* chbxChecksum;
    QCheckBox* chbxKillShadows;
    QComboBox* cbxMode;
    QPushButton* btnLoad;
};

namespace validateoptions {

// Shows a fresh options dialog modally. True when the user pressed
// "Validate"; then Mode is the mode text and each flag its check box. Every
// flag is false otherwise. When a dialog is already open and visible, it is
// brought to the front and false is returned at once.
bool run(QString& Mode, bool& ValidateFull, bool& ValidatePages, bool& MendRecords,
         bool& IgnoreChecksum, bool& KillShadows);

}  // namespace validateoptions
}  // namespace nrv
