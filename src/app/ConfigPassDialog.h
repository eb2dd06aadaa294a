#pragma once

#include <QDialog>

class QLineEdit;

namespace nrv {

// "Configuration Password": asks for the password of a locked client
// configuration.
class ConfigPassDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConfigPassDialog(QWidget* parent = nullptr);
    QLineEdit* passwordEdit() const { return edit_; }

    // Shows the dialog modally; true when closed with OK. Text that is not
    // blank replaces password exactly as typed (spaces included); otherwise
    // password keeps its value.
    static bool run(QString& password, QWidget* parent = nullptr);

private:
    QLineEdit* edit_;
};

}  // namespace nrv
