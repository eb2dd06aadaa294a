#pragma once

#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

namespace nrv {

class MemTableModel;

// Colour as the program stores it: red in the lowest byte, then green, then blue.
int colourToInt(const QColor& c);
QColor intToColour(int v);

// Colour cells: a swatch with the colour's name; edited with a list of the
// named colours.
class ColourDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& idx) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override;
    void setEditorData(QWidget* editor, const QModelIndex& idx) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* m,
                      const QModelIndex& idx) const override;
};

// Password cells: shown masked, edited in a password field.
class PasswordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override;
};

// Database path cells: a text editor with a browse button.
class PathDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PathDelegate(std::function<QString(const QString&)> browse, QObject* parent)
        : QStyledItemDelegate(parent), browse_(std::move(browse)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override;

private:
    std::function<QString(const QString&)> browse_;
};

// A grid of companies over the company table model: edits in place, hides
// RecID, masks the password column, offers the colour picker and (local grid)
// the database path browser on its button and on F3.
class CompanyGrid : public QTableView {
    Q_OBJECT
public:
    CompanyGrid(bool remote, QWidget* parent = nullptr);
    void setCompanyModel(MemTableModel* model);

    // Starting folder of the path browser for a cell's text.
    static QString browseStartFolder(const QString& cellText, const QString& appPath);
    // Opens the file dialog for the given cell text; returns the chosen path
    // or the text unchanged when the user cancels.
    QString browseDatabasePath(const QString& cellText) const;

    QString appPath;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    bool remote_;
    MemTableModel* model_ = nullptr;
};

}  // namespace nrv
