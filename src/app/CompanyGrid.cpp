/*
 * Shows the table of companies in an editable grid, with local or remote columns depending on one
 * flag. setCompanyModel() ties the parts together: it sets the columns, then attaches delegates
 * that paint and edit the colour, password and path cells. An edit goes from the editor through
 * its delegate's setModelData() into the model. The path cell can also be filled from a file
 * dialog, opened by F3 on the cell or from within its editor; both ways end in
 * browseDatabasePath(). Moving to another row moves the table's own cursor along.
 */
#include "CompanyGrid.h"

#include <QApplication>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include "common/PathParts.h"
#include "common/Prompts.h"
#include "common/platform/WinePath.h"
#include "config/CompanyFields.h"
#include "config/MemTableModel.h"
#include "widgets/FontUnits.h"

namespace nrv {

// Red is the lowest byte, the reverse of Qt's own QRgb order: pure red gives 255, pure blue
// 16711680. Alpha is dropped. Stored values depend on this layout, so it must change only together
// with intToColour().
int colourToInt(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// The inverse of colourToInt(). Bits above the lowest 24 are ignored, so -1 comes out as white.
QColor intToColour(int v) {
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

namespace {

// The named colours offered by the picker, with their stored values.
const QList<QPair<QString, int>>& namedColours() {
    // Built once, on first use. Some names share a value (aqua and cyan are both 16776960), so a
    // lookup by value finds the name that comes first in Qt's list.
    static const QList<QPair<QString, int>> kColours = [] {
        QList<QPair<QString, int>> out;
        for (const QString& n : QColor::colorNames()) {
            const QColor c = QColor::fromString(n);
            out.append({n, colourToInt(c)});
        }
        return out;
    }();
    return kColours;
}

QString colourName(int v) {
    for (const auto& [name, value] : namedColours())
        if (value == v) return name;
    // A value without a name is shown as #rrggbb: 66051 (0x010203) has red 3, green 2 and blue 1
    // and reads "#030201".
    return intToColour(v).name();
}

}  // namespace

// ---- colour -----------------------------------------------------------------------------

QString ColourDelegate::displayText(const QVariant& value, const QLocale&) const {
    // An unset colour stays blank; toInt() would make it 0 and the cell would claim to be black.
    if (!value.isValid() || value.isNull()) return {};
    return colourName(value.toInt());
}

void ColourDelegate::initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& idx) const {
    QStyledItemDelegate::initStyleOption(opt, idx);
    const QVariant v = idx.data(Qt::EditRole);
    if (!v.isValid() || v.isNull()) return;
    // The swatch goes where an icon would, so the name is never drawn over.
    const int side = std::max(8, opt->rect.height() - 6);
    // A row 24 pixels high gets an 18 pixel swatch; very low rows still get 8.
    QPixmap pm(side, side);
    pm.fill(intToColour(v.toInt()));
    QPainter p(&pm);
    p.setPen(opt->palette.color(QPalette::Text));
    // The outline of drawRect() reaches one pixel beyond the given width and height, so side - 1
    // keeps the right and bottom edges inside the pixmap.
    p.drawRect(0, 0, side - 1, side - 1);
    opt->features |= QStyleOptionViewItem::HasDecoration;
    opt->icon = QIcon(pm);
    opt->decorationSize = QSize(side, side);
}

QWidget* ColourDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex&) const {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("cbColour"));
    for (const auto& [name, value] : namedColours()) {
        QPixmap pm(12, 12);
        pm.fill(intToColour(value));
        // The stored integer travels as the item's data; setEditorData() searches by it and
        // setModelData() writes it back, so the name is for display only.
        combo->addItem(QIcon(pm), name, value);
    }
    return combo;
}

void ColourDelegate::setEditorData(QWidget* editor, const QModelIndex& idx) const {
    auto* combo = static_cast<QComboBox*>(editor);
    const QVariant v = idx.data(Qt::EditRole);
    // An unset colour, or one that is not in the list, leaves the combo box without a selection.
    const int i = v.isValid() ? combo->findData(v.toInt()) : -1;
    combo->setCurrentIndex(i);
}

void ColourDelegate::setModelData(QWidget* editor, QAbstractItemModel* m,
                                  const QModelIndex& idx) const {
    auto* combo = static_cast<QComboBox*>(editor);
    // With no selection nothing is written, so a colour outside the list survives an editor that
    // is opened and closed without a choice.
    if (combo->currentIndex() >= 0) m->setData(idx, combo->currentData(), Qt::EditRole);
}

// ---- password -----------------------------------------------------------------------------

QString PasswordDelegate::displayText(const QVariant& value, const QLocale&) const {
    // One asterisk for each character, so the length shows but the text does not; an empty
    // password leaves the cell blank.
    return QString(value.toString().size(), QLatin1Char('*'));
}

QWidget* PasswordDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    // Only the creation is replaced: the base delegate loads and stores the value through the line
    // edit's text property.
    auto* e = new QLineEdit(parent);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

// ---- path -----------------------------------------------------------------------------------

PathEditor::PathEditor(std::function<QString(const QString&)> browse, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), browse_(std::move(browse)) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    edit_->setObjectName(QStringLiteral("edtPathText"));
    auto* btn = new QToolButton(this);
    btn->setObjectName(QStringLiteral("btnBrowsePath"));
    btn->setText(tr("..."));
    btn->setToolTip(tr("Browse for the database file (F3)"));
    // Reached with Tab from the path, like any button beside a field.
    btn->setFocusPolicy(Qt::TabFocus);
    button_ = btn;
    lay->addWidget(edit_);
    lay->addWidget(btn);
    // The view gives the focus to the editor widget as a whole; the proxy passes it on to the path
    // field so that typing works at once.
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
    connect(btn, &QToolButton::clicked, this, &PathEditor::browse);
    // The grid's delegate sees the focus leave only the editor widget
    // itself, never the path field or the button inside it.
    connect(qApp, &QApplication::focusChanged, this, &PathEditor::focusChanged);
}

PathEditor::~PathEditor() {
    // The base destructors take down the child widgets, which can move the focus. QObject would
    // cut this connection only after that, and the slot would run on an object whose PathEditor
    // part is gone.
    disconnect(qApp, nullptr, this, nullptr);
}

// Emits focusLeft only when the focus goes from inside the editor to a widget outside it; a move
// between path and button has both ends inside. While browsing_ is set, the file dialog may take
// the focus without the editor being committed and closed under it.
void PathEditor::focusChanged(QWidget* old, QWidget* now) {
    const auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    // Another application taking the focus is no leaving: it comes back.
    // A page switch hides the editor with its page: that is leaving.
    if (browsing_ || !now || !inside(old) || inside(now)) return;
    emit focusLeft();
}

QString PathEditor::text() const {
    return edit_->text();
}

void PathEditor::setText(const QString& text) {
    edit_->setText(text);
}

void PathEditor::browse() {
    const QString before = edit_->text();
    browsing_ = true;
    const QString chosen = browse_(before);
    browsing_ = false;
    // The callback hands back the text it was given when the user cancels, so an equal text means
    // there is nothing to store.
    if (chosen == before) return;
    edit_->setText(chosen);
    // Comes after setText(), because the delegate answers by committing and setModelData() reads
    // the path from the field.
    emit picked();
}

bool PathEditor::focusNextPrevChild(bool next) {
    // Tab goes from the path to its button and back; past them, the grid
    // takes it to the next cell.
    if (next && edit_->hasFocus()) {
        button_->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (!next && button_->hasFocus()) {
        edit_->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

bool PathEditor::eventFilter(QObject* watched, QEvent* event) {
    // The keys arrive at the line edit, not at this widget, hence the filter. Returning true keeps
    // F3 from being handled a second time further up.
    if (watched == edit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
        browse();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* PathDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const {
    auto* e = new PathEditor(browse_, parent);
    e->setObjectName(QStringLiteral("edtDatabasePath"));
    // A picked file is written to the cell at once, as if typed and confirmed.
    auto* self = const_cast<PathDelegate*>(this);
    // createEditor() is const but the delegate's signals are not, hence the const_cast. With the
    // delegate as context object, the connection also ends if the delegate goes first.
    connect(e, &PathEditor::picked, self, [self, e] { emit self->commitData(e); });
    connect(e, &PathEditor::focusLeft, self, [self, e, cell = QPersistentModelIndex(index)] {
        // Unless the grid is done with it already (Enter and Esc close it and
        // move the focus to the grid, maybe into the next cell's editor).
        auto* grid = qobject_cast<QAbstractItemView*>(
            e->parentWidget() ? e->parentWidget()->parentWidget() : nullptr);
        // The editor's parent is the viewport and the viewport's parent is the grid. The
        // persistent index follows the cell when rows move and becomes invalid when its row is
        // removed, so a late signal cannot write to another company.
        if (!grid || !cell.isValid() || grid->indexWidget(cell) != e) return;
        // Commit first: closing lets the view discard the editor together with its text. NoHint,
        // because the focus has already gone where the user wanted it and no neighbouring cell
        // should open.
        emit self->commitData(e);
        emit self->closeEditor(e, QAbstractItemDelegate::NoHint);
    });
    return e;
}

void PathDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the painted text changes; the model keeps its empty value. A path made of spaces counts
    // as empty too.
    if (!option->text.trimmed().isEmpty()) return;
    option->text = tr("no database");
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        option->palette.setBrush(group, QPalette::Text,
                                 option->palette.brush(group, QPalette::PlaceholderText));
}

void PathDelegate::setEditorData(QWidget* editor, const QModelIndex& idx) const {
    static_cast<PathEditor*>(editor)->setText(idx.data(Qt::EditRole).toString());
}

void PathDelegate::setModelData(QWidget* editor, QAbstractItemModel* m,
                                const QModelIndex& idx) const {
    const QString text = static_cast<PathEditor*>(editor)->text();
    // An unchanged text is not written. So opening and leaving the editor is no edit, and the
    // commit on leaving after a picked file does not store the same path twice.
    if (text != idx.data(Qt::EditRole).toString()) m->setData(idx, text, Qt::EditRole);
}

// ---- grid -----------------------------------------------------------------------------------

CompanyGrid::CompanyGrid(bool remote, QWidget* parent) : DataGrid(parent), remote_(remote) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // In remote mode emptyHint_ stays null, which showEmptyHint() and setCompanyModel() test for.
    if (!remote_) {
        emptyHint_ = new QLabel(
            tr("No companies yet: Add (Alt+A) creates one; the Import page takes them from the "
               "previous generation"),
            viewport());
        emptyHint_->setObjectName(QStringLiteral("lblNoCompanies"));
        emptyHint_->setAlignment(Qt::AlignCenter);
        emptyHint_->setWordWrap(true);
        emptyHint_->setForegroundRole(QPalette::PlaceholderText);
        // A hint, not a control: clicks and keys go to the grid beneath.
        emptyHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        emptyHint_->hide();
    }
}

void CompanyGrid::showEmptyHint() {
    if (!emptyHint_) return;
    // No layout manages the viewport, so the label is placed by hand on each call, 8 pixels in
    // from every side: a 400 by 300 viewport gives 384 by 284.
    emptyHint_->setGeometry(viewport()->rect().adjusted(8, 8, -8, -8));
    emptyHint_->setVisible(model_ && model_->rowCount() == 0);
}

void CompanyGrid::resizeEvent(QResizeEvent* e) {
    DataGrid::resizeEvent(e);
    showEmptyHint();
}

// The order matters: the columns are set first, since the delegates, the hidden column and the
// widths below go by column number.
void CompanyGrid::setCompanyModel(MemTableModel* model) {
    model_ = model;
    if (emptyHint_) {
        for (const auto signal :
             {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, &CompanyGrid::showEmptyHint);
        // These two signals have parameters of their own and do not fit the loop above. A reset
        // can empty or fill the table without any row signal, so the hint must follow it as well.
        connect(model, &QAbstractItemModel::modelReset, this, &CompanyGrid::showEmptyHint);
        connect(model, &QAbstractItemModel::layoutChanged, this, &CompanyGrid::showEmptyHint);
    }
    if (remote_) {
        // Both lists begin with the same four fields, under partly different captions, and the
        // fixed widths at the end rely on that. DatabasePath holds an id here rather than a file,
        // so this mode gets no path delegate and no F3.
        model->setColumns({{field::CompanyName, QStringLiteral("Company Name")},
                           {field::CompanyColour, QStringLiteral("Company Colour")},
                           {field::ComputerName, QStringLiteral("Host Name:Port")},
                           {field::DatabasePath, QStringLiteral("Database Id")},
                           {field::ConnectionKey1, field::ConnectionKey1},
                           {field::ConnectionKey2, field::ConnectionKey2},
                           {field::RecID, field::RecID}});
    } else {
        model->setColumns({{field::CompanyName, QStringLiteral("Company Name")},
                           {field::CompanyColour, QStringLiteral("Company Colour")},
                           {field::ComputerName, QStringLiteral("Computer Name/Port")},
                           {field::DatabasePath, QStringLiteral("Database Path")},
                           {field::FBClientDll, QStringLiteral("Alternate fbclient.dll")},
                           {field::DBUser, QStringLiteral("Firebird User")},
                           {field::DBPass, QStringLiteral("Firebird Password")},
                           {field::RecID, field::RecID}});
    }
    if (!remote_)
        model->setColumnHint(field::DatabasePath,
                             QStringLiteral("F3 or the \"...\" button browses for the file"));
    setModel(model);
    showEmptyHint();
    // The view does not take ownership of its delegates; the parent passed to each is what deletes
    // them with the grid.
    setItemDelegateForColumn(model->columnOfField(field::CompanyColour), new ColourDelegate(this));
    if (!remote_) {
        model->setMaskedFields({field::DBPass});
        setItemDelegateForColumn(model->columnOfField(field::DBPass), new PasswordDelegate(this));
        setItemDelegateForColumn(model->columnOfField(field::DatabasePath),
                                 new PathDelegate(
                                     [this](const QString& t) {
                                         // Called from PathEditor::browse(), which puts the result
                                         // into its field; the model is written afterwards through
                                         // setModelData(), not here.
                                         const QString chosen = browseDatabasePath(t);
                                         if (chosen != t) emit cellEdited(currentIndex());
                                         return chosen;
                                     },
                                     this));
    }
    // Hidden from the user, but still a column of the model.
    setColumnHidden(model->columnOfField(field::RecID), true);
    // Columns 0 to 3 are sized by position, so a new field among the first four needs its width
    // changed here too.
    setColumnWidth(0, fontWidth(this, 180));
    setColumnWidth(1, fontWidth(this, 120));
    setColumnWidth(2, fontWidth(this, remote_ ? 200 : 130));
    setColumnWidth(3, fontWidth(this, remote_ ? 120 : 260));
    fitColumnsToCaptions();
}

// Gives the folder the file dialog opens in. It falls back to appPath when the cell is empty, the
// path cannot be resolved, or no existing absolute folder is found on the way up.
QString CompanyGrid::browseStartFolder(const QString& cellText, const QString& appPath) {
    const QString text = cellText.trimmed();
    if (text.isEmpty()) return appPath;
    // A drive-letter path of the Windows side starts in the folder Wine maps
    // it to.
    const ResolvedPath local = resolveWindowsPath(text);
    if (!local.problem.isEmpty()) return appPath;
    const QString folder = folderPart(local.path);
    if (folder.isEmpty()) return appPath;
    // Walk up to a folder that exists, so the dialog never starts nowhere.
    QString candidate = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    while (!candidate.isEmpty() && !QDir(candidate).exists()) {
        // Drops one folder per round: if /data/db/old and /data/db are missing, it stops at /data.
        // For a missing /old the slash is at 0, so the search gives up and appPath is used instead
        // of the root.
        const int cut = candidate.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0) {
            candidate.clear();
            break;
        }
        candidate.truncate(cut);
    }
    // A relative folder would be looked up from the process's working directory, which has nothing
    // to do with the company's path.
    if (candidate.isEmpty() || QDir(candidate).isRelative()) return appPath;
    return candidate;
}

QString CompanyGrid::browseDatabasePath(const QString& cellText) const {
    FileDialogOptions dialog;
    dialog.initialDir = browseStartFolder(cellText, appPath_);
    const auto chosen = prompts().openFile(dialog);
    // Cancelling returns the cell's text unchanged; the callers compare the result with what they
    // passed in and then write nothing.
    if (!chosen) return cellText;
    return QFileInfo(*chosen).absoluteFilePath();
}

void CompanyGrid::keyPressEvent(QKeyEvent* e) {
    // Handles F3 while the path cell is current but has no open editor; inside an editor
    // PathEditor's event filter takes the key first. Here the chosen path goes straight into the
    // model.
    if (e->key() == Qt::Key_F3 && !remote_ && model_) {
        const int col = model_->columnOfField(field::DatabasePath);
        const QModelIndex cur = currentIndex();
        if (cur.isValid() && cur.column() == col) {
            const QString chosen = browseDatabasePath(cur.data(Qt::EditRole).toString());
            if (chosen != cur.data(Qt::EditRole).toString())
                model_->setData(cur, chosen, Qt::EditRole);
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void CompanyGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Leaving a row posts it, as moving the dataset's cursor does.
    if (model_ && current.isValid() && current.row() != model_->table()->recNo())
        model_->table()->moveTo(current.row());
}

}  // namespace nrv
