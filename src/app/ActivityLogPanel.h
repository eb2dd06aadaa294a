#pragma once

#include <QWidget>
#include <functional>

#include "common/ActivityLog.h"

class QPlainTextEdit;
class QPushButton;

namespace nrv {

// The activity log panel under the local company grid: the output lines of
// the last database operation, with "Close Log" and "Save Log".
class ActivityLogPanel : public QWidget, public ActivityLog {
    Q_OBJECT

public:
    explicit ActivityLogPanel(QWidget* parent = nullptr);

    void begin(LogKind kind) override;
    void append(const QString& line) override;
    void setKind(LogKind kind) override { kind_ = kind; }
    void end() override;

    LogKind kind() const { return kind_; }
    QString text() const;

    // Folder the save dialog starts in, asked for when "Save Log" is pressed.
    void setSaveFolderSource(std::function<QString()> source) { saveFolder_ = std::move(source); }

    void saveLog();

private:
    QPlainTextEdit* memlog_;
    LogKind kind_ = LogKind::None;
    int lineCount_ = 0;
    QString lastSaveName_;
    std::function<QString()> saveFolder_;
};

}  // namespace nrv
