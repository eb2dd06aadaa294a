#pragma once

#include <QStyledItemDelegate>
#include <functional>

#include "DataGrid.h"

class QLabel;
class QLineEdit;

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

// The database path editor: the cell's text with a browse button beside it;
// F3 browses too.
class PathEditor : public QWidget {
    Q_OBJECT
public:
    PathEditor(std::function<QString(const QString&)> browse, QWidget* parent);
    // The focus moves while the widget parts are taken down: no word of it
    // reaches a PathEditor that is gone.
    ~PathEditor() override;
    QString text() const;
    void setText(const QString& text);
    // Opens the browser on the current text; a chosen file replaces it.
    void browse();

signals:
    // A file was picked in the browser.
    void picked();
    // The focus went to a widget outside the editor (Tab past its button, a
    // click elsewhere): what was typed is to be kept, as when a plain cell
    // editor loses the focus.
    void focusLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void focusChanged(QWidget* old, QWidget* now);

    QLineEdit* edit_;
    QWidget* button_ = nullptr;
    // While the browser is open the focus is in its dialog, not gone.
    bool browsing_ = false;
    std::function<QString(const QString&)> browse_;
};

// Database path cells: edited in a PathEditor that starts with the stored path.
class PathDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PathDelegate(std::function<QString(const QString&)> browse, QObject* parent)
        : QStyledItemDelegate(parent), browse_(std::move(browse)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override;
    void setEditorData(QWidget* editor, const QModelIndex& idx) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* m,
                      const QModelIndex& idx) const override;
    // A company without a database says so in its empty cell, in the
    // placeholder's colour: a half-made company is seen, not stored unseen.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::function<QString(const QString&)> browse_;
};

// A grid of companies over the company table model: edits in place, hides
// RecID, masks the password column, offers the colour picker and (local grid)
// the database path browser on its button and on F3.
class CompanyGrid : public DataGrid {
    Q_OBJECT
public:
    CompanyGrid(bool remote, QWidget* parent = nullptr);
    void setCompanyModel(MemTableModel* model);

    // Starting folder of the path browser for a cell's text.
    static QString browseStartFolder(const QString& cellText, const QString& appPath);
    // Opens the file dialog for the given cell text; returns the chosen path
    // or the text unchanged when the user cancels.
    QString browseDatabasePath(const QString& cellText) const;

    void setAppPath(const QString& appPath) { appPath_ = appPath; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // While the local list is empty, the grid's place says what to do first.
    void showEmptyHint();

    bool remote_;
    QString appPath_;
    MemTableModel* model_ = nullptr;
    QLabel* emptyHint_ = nullptr;
};

}  // namespace nrv
