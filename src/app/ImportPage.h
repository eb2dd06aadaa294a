#pragma once

#include <QWidget>
#include <memory>

#include "WindowPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace nrv {

class ClientConfig;
class Decipher;

// The "Import Existing Settings" page: which of the previous generation's
// settings to import, and the import itself.
class ImportPage : public QWidget, public WindowPage {
    Q_OBJECT

public:
    // Shown in the empty file field, never as text of it.
    static constexpr const char* kNotFoundText =
        "File multico.dat was not found in the program folder, please browse for a file to "
        "import";

    ImportPage(ClientConfig& config, QString appPath, QWidget* parent = nullptr);
    ~ImportPage() override;

    // Unticks the three choices (leaving the page does so).
    void clearChoices();
    void deactivated() override { clearChoices(); }
    // The import the first start offers; errors are shown, not raised.
    void importAtFirstStart();

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The files beside the program decide what can be chosen.
    void refreshChoices();
    void updateImportButton();
    void browse();
    void checkTypedFile();
    void runImport();

    ClientConfig& config_;
    QString appPath_;
    std::unique_ptr<Decipher> decipher_;
    QPushButton* import_;
    QCheckBox* companies_;
    QLineEdit* file_;
    QCheckBox* firebird_;
    QCheckBox* overrides_;
};

}  // namespace nrv
