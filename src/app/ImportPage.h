#pragma once

#include <QWidget>

class QCheckBox;

namespace nrv {

// The "Import Existing Settings" page: which of the previous generation's
// settings to import.
class ImportPage : public QWidget {
    Q_OBJECT

public:
    explicit ImportPage(QWidget* parent = nullptr);

    // Unticks the three choices (every page but this one does so).
    void clearChoices();

private:
    QCheckBox* companies_;
    QCheckBox* firebird_;
    QCheckBox* overrides_;
};

}  // namespace nrv
