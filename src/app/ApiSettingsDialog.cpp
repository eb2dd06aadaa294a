/*
 * Lets the user edit the API service's settings and steer the service itself. One form record in
 * settings_ stands behind both the settings grid and the configuration pages: the first show loads
 * it, the editors write into it, and accept saves it before dealing with the running service. A
 * timer keeps asking the service watch for the state, and its answers drive the status label, the
 * menu entries and the question asked after saving. loaded_ holds the page editors' signals back
 * from the record until it is filled, and restarting_ keeps readings off the label while a restart
 * reports there.
 */
#include "ApiSettingsDialog.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "CompanyGrid.h"
#include "DataGrid.h"
#include "Named.h"
#include "PropertyGrid.h"
#include "common/Error.h"
#include "common/Launcher.h"
#include "common/Prompts.h"
#include "common/platform/ServiceControl.h"
#include "widgets/FontUnits.h"

namespace nrv {

namespace {

// At namespace scope, so the menu's lambdas can use it without capturing it.
const QString kService = QLatin1String(api::kServiceName);

// The settings grid shows the fields' captions, not their names.
class CaptionPropertyModel : public RecordPropertyModel {
public:
    using RecordPropertyModel::RecordPropertyModel;
    // Replaces only the display text of column 0. A field that the table lacks, or one with an
    // empty caption, falls through to what the base model shows.
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.isValid() && index.column() == 0 && role == Qt::DisplayRole) {
            const MemTable* t = captionsFrom;
            const int fi = t->fieldIndex(fields()[index.row()]);
            if (fi >= 0 && !t->field(fi).caption.isEmpty()) return t->field(fi).caption;
        }
        return RecordPropertyModel::data(index, role);
    }
    // Not owned. Must be set before a view reads the model, because data() uses it without a null
    // test.
    const MemTable* captionsFrom = nullptr;
};

// Masks the value of its row but not the caption beside it.
class MaskedValueDelegate : public PasswordDelegate {
public:
    using PasswordDelegate::PasswordDelegate;

protected:
    // The delegate is installed for a whole row, so it also paints the caption cell. The base runs
    // first and column 0 then gets its plain display text back.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        PasswordDelegate::initStyleOption(option, index);
        if (index.column() == 0) option->text = index.data().toString();
    }
};

// The settings grid as the keyboard reaches it: the cursor stays in the
// value column (the captions take no input), Tab and Enter go to the next
// setting, and Ctrl+Tab is left to the page control to turn its pages.
class ValueGrid : public DataGrid {
public:
    using DataGrid::DataGrid;

protected:
    // Picks the target row for each cursor key and always lands in column 1. Without a current
    // cell row is -1, so a forward move starts at the first shown row. Hidden rows are stepped
    // over: with rows 3 and 4 hidden, Down from row 2 goes to row 5. At either end the arrow keys
    // stay on their row, while Tab and Shift+Tab return an invalid index.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        if (!model()) return {};
        const QModelIndex current = currentIndex();
        const int row = current.isValid() ? current.row() : -1;
        switch (action) {
            case MoveNext:
            case MoveDown: {
                const int next = shownRow(row, 1);
                if (next >= 0) return valueAt(next);
                // Tab past the last setting leaves the grid.
                return action == MoveNext ? QModelIndex() : valueAt(row);
            }
            case MovePrevious:
            case MoveUp: {
                const int previous = shownRow(row, -1);
                if (previous >= 0) return valueAt(previous);
                return action == MovePrevious ? QModelIndex() : valueAt(row);
            }
            // Page Up and Page Down act as Home and End. The search starts just outside the rows,
            // at -1 or at rowCount(), so the first and last rows are candidates too.
            case MoveHome:
            case MovePageUp:
                return valueAt(shownRow(-1, 1));
            case MoveEnd:
            case MovePageDown:
                return valueAt(shownRow(model()->rowCount(), -1));
            // There is no other column to go to, so the cursor keeps its row, or takes the first
            // shown one if it had none.
            case MoveLeft:
            case MoveRight:
                return valueAt(row >= 0 ? row : shownRow(-1, 1));
        }
        return DataGrid::moveCursor(action, modifiers);
    }

    void keyPressEvent(QKeyEvent* e) override {
        // Shift+Tab arrives as Key_Backtab, so both keys are tested to cover turning the pages
        // backwards. The ignored event travels on to the parent widgets.
        const bool ctrlTab = (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) &&
                             (e->modifiers() & Qt::ControlModifier);
        if (ctrlTab) {
            e->ignore();
            return;
        }
        // The Enter key of the number pad carries KeypadModifier, which is therefore allowed.
        // Enter with any other modifier goes to the base grid.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            !(e->modifiers() & ~Qt::KeypadModifier)) {
            // Enter ends the value and goes on to the next setting; it is
            // not the dialog's OK. The editor commits first, on the queue.
            e->accept();
            // The current row is read when the timer fires, not when the key is pressed. On the
            // last shown setting shownRow gives -1 and the cursor stays.
            QTimer::singleShot(0, this, [this] {
                const int next = shownRow(currentIndex().row(), 1);
                if (next >= 0) setCurrentIndex(valueAt(next));
            });
            return;
        }
        DataGrid::keyPressEvent(e);
    }

    void focusInEvent(QFocusEvent* e) override {
        DataGrid::focusInEvent(e);
        if (!model()) return;
        const QModelIndex current = currentIndex();
        // Repairs a cursor that is missing, in the caption column or on a hidden row. A shown row
        // is kept and only the column changes; otherwise the first shown row is taken.
        if (!current.isValid() || current.column() != 1 || isRowHidden(current.row()))
            setCurrentIndex(valueAt(current.isValid() && !isRowHidden(current.row())
                                        ? current.row()
                                        : shownRow(-1, 1)));
    }

private:
    // Turns a row of -1 into an invalid index, so the result of shownRow can be passed in
    // unchecked.
    QModelIndex valueAt(int row) const {
        return row >= 0 && row < model()->rowCount() ? model()->index(row, 1) : QModelIndex();
    }
    // The next row from `from` in direction `step` that is shown; -1 if none.
    int shownRow(int from, int step) const {
        // The search begins one step past from, so from itself is never returned. Starting at -1
        // with step 1 looks at row 0 first.
        for (int r = from + step; r >= 0 && r < model()->rowCount(); r += step)
            if (!isRowHidden(r)) return r;
        return -1;
    }
};

}  // namespace

// Builds the widgets and connections but loads no values; those come with the first showEvent.
ApiSettingsDialog::ApiSettingsDialog(const QString& programDir, QWidget* parent)
    : QDialog(parent), settings_(programDir) {
    setObjectName(QStringLiteral("frmAPISettings"));
    setWindowTitle(tr("API Service Configuration"));
    setMinimumSize(fontSize(this, 700, 286));
    resize(fontSize(this, 694, 258));
    MemTable* table = &settings_.form();

    auto* layout = new QVBoxLayout(this);
    auto* pages = named(new QTabWidget(this), QStringLiteral("pcAPISettings"));
    layout->addWidget(pages, 1);

    // The order here is the row order of the grid, independent of the field order in the form
    // table. The mask and the hidden rows below are found through indexOf, so they follow when
    // this list is rearranged.
    const QStringList rows{
        QLatin1String(api::kPort),       QLatin1String(api::kUseHttps),
        QLatin1String(api::kHttpsPort),  QLatin1String(api::kSslCert),
        QLatin1String(api::kSslKey),     QLatin1String(api::kStaticFileDirectory),
        QLatin1String(api::kDbUser),     QLatin1String(api::kDbPass),
        QLatin1String(api::kOverrideIp), QLatin1String(api::kOverrideIpRemote)};
    auto* model = new CaptionPropertyModel(table, rows, this);
    model->captionsFrom = table;
    model->setMaskedFields({QLatin1String(api::kDbPass)});
    model->setEnabled(true);
    grid_ = named(new ValueGrid(pages), QStringLiteral("VGAPISettings"));
    grid_->setModel(model);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, fontWidth(grid_, 192));
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    // These triggers include the change of the current cell, so reaching a value with the keyboard
    // is enough to open its editor.
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Without this Tab would move the focus out of the grid and never arrive in moveCursor.
    grid_->setTabKeyNavigation(true);
    // The view does not take ownership of a row delegate; the grid owns this one as its parent
    // object.
    grid_->setItemDelegateForRow(static_cast<int>(rows.indexOf(QLatin1String(api::kDbPass))),
                                 new MaskedValueDelegate(grid_));
    // Hidden only from view: both fields stay in the form table, and saveIni writes them back with
    // the rest.
    grid_->setRowHidden(static_cast<int>(rows.indexOf(QLatin1String(api::kSslCert))), true);
    grid_->setRowHidden(static_cast<int>(rows.indexOf(QLatin1String(api::kSslKey))), true);
    pages->addTab(grid_, tr("Settings"));

    for (int n = 0; n < api::kConfigurations; ++n) {
        auto* page = new QWidget(pages);
        auto* pl = new QVBoxLayout(page);
        active_[n] =
            named(new QCheckBox(tr("&Active"), page), QStringLiteral("chkActive_%1").arg(n));
        zentro_[n] = named(new QCheckBox(tr("Allow &Zentro Access"), page),
                           QStringLiteral("chkZentro_%1").arg(n));
        auto* row = new QHBoxLayout;
        auto* filenameLabel = new QLabel(tr("Database &Filename"), page);
        row->addWidget(filenameLabel);
        filename_[n] = named(new QLineEdit(page), QStringLiteral("edtFilename_%1").arg(n));
        filenameLabel->setBuddy(filename_[n]);
        // The same limit that setPath applies to a path chosen through the file dialog.
        filename_[n]->setMaxLength(api::kMaxPathLength);
        row->addWidget(filename_[n], 1);
        auto* browse = named(new QToolButton(page), QStringLiteral("btnFilename_%1").arg(n));
        browse->setText(tr("..."));
        row->addWidget(browse);
        pl->addWidget(active_[n]);
        pl->addWidget(zentro_[n]);
        pl->addLayout(row);
        pl->addStretch(1);
        pages->addTab(page, tr("Config %1").arg(n));

        // A tick is posted at once; a typed name waits for OK.
        const auto tick = [this, table](const QString& field) {
            // The outer lambda only builds the slot. The field name is copied into it, since the
            // slot runs long after the loop has ended.
            return [this, table, field](bool on) {
                if (!loaded_) return;
                table->setValue(field, on);
                table->post();
            };
        };
        connect(active_[n], &QCheckBox::toggled, this, tick(api::activeField(n)));
        connect(zentro_[n], &QCheckBox::toggled, this, tick(api::zentroField(n)));
        // textEdited reports typing only, so a name put in by setText does not come back as an
        // edit.
        connect(filename_[n], &QLineEdit::textEdited, this, [this, table, n](const QString& s) {
            if (loaded_) table->setValue(api::filenameField(n), s);
        });
        connect(browse, &QToolButton::clicked, this, [this, n] { pickDatabaseFile(n); });
    }

    auto* strip = new QHBoxLayout;
    auto* serviceButton = named(new QToolButton(this), QStringLiteral("btnAPIService"));
    serviceButton->setText(tr("API &Service"));
    serviceButton->setPopupMode(QToolButton::InstantPopup);
    menu_ = named(new QMenu(serviceButton), QStringLiteral("pumnuAPI"));
    // The captions reach tr() through a variable, where the translation tools cannot see them;
    // QT_TR_NOOP at each call marks the literals for them.
    const auto item = [this](const char* name, const char* caption) {
        return named(menu_->addAction(tr(caption)), name);
    };
    start_ = item("mnuStart", QT_TR_NOOP("&Start"));
    stop_ = item("mnuStop", QT_TR_NOOP("S&top"));
    restart_ = item("mnuRestart", QT_TR_NOOP("&Re-Start"));
    install_ = item("mnuInstall", QT_TR_NOOP("&Install"));
    uninstall_ = item("mnuUninstall", QT_TR_NOOP("&Uninstall"));
    serviceButton->setMenu(menu_);
    // The entries are set afresh at each opening, so the timer need not touch them.
    connect(menu_, &QMenu::aboutToShow, this, &ApiSettingsDialog::prepareMenu);
    connect(start_, &QAction::triggered, this, [] { requestServiceStart(kService); });
    connect(stop_, &QAction::triggered, this, [] { requestServiceStop(kService); });
    connect(restart_, &QAction::triggered, this, &ApiSettingsDialog::restart);
    connect(install_, &QAction::triggered, this, &ApiSettingsDialog::install);
    connect(uninstall_, &QAction::triggered, this, &ApiSettingsDialog::uninstall);

    status_ = named(new QLabel(tr("Service Status: "), this), QStringLiteral("lblStatus"));
    auto* ok = named(new QPushButton(tr("&OK"), this), QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto* cancel = named(new QPushButton(tr("&Cancel"), this), QStringLiteral("btnCancel"));
    // Keeps Cancel from taking over as the default button when it has the focus, so Enter stays
    // with OK.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &ApiSettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ApiSettingsDialog::reject);
    strip->addWidget(serviceButton);
    strip->addWidget(status_, 1);
    strip->addWidget(ok);
    strip->addWidget(cancel);
    layout->addLayout(strip);

    statusTimer_ = named(new QTimer(this), QStringLiteral("TimerServiceStatus"));
    // In milliseconds, so two questions a second. The timer is started by showEvent, after the
    // settings have loaded.
    statusTimer_->setInterval(500);
    connect(statusTimer_, &QTimer::timeout, this, &ApiSettingsDialog::updateStatus);
    // Created after status_, because the callback writes to that label.
    watch_ = std::make_unique<ServiceWatch>(
        kService, [this](const ServiceReading& reading) { showReading(reading); });
}

// Defined here, where ServiceWatch is a complete type, as the unique_ptr needs in order to delete
// it.
ApiSettingsDialog::~ApiSettingsDialog() = default;

void ApiSettingsDialog::run(const QString& programDir, QWidget* parent) {
    ApiSettingsDialog dialog(programDir, parent);
    dialog.exec();
}

void ApiSettingsDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A window can be shown more than once, for example after being minimized. Loading again would
    // throw away the edits made so far.
    if (loaded_) return;
    try {
        settings_.loadIni();
    } catch (const Error& err) {
        // A file that cannot be read is not replaced by an empty form.
        prompts().error(err.message());
        // exec() shows the dialog before it starts its event loop, so a reject made right here
        // would come too early to end that loop. Queued, it runs inside it. loaded_ stays false
        // and the status timer is never started.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    loaded_ = true;
    refreshEditors();
    statusTimer_->start();
    // The menu needs to know soon whether the service is there.
    updateStatus();
}

// Accepting, rejecting and closing the window all come through here, so one stop covers every way
// out.
void ApiSettingsDialog::done(int r) {
    statusTimer_->stop();
    QDialog::done(r);
}

// Copies the record into all pages, not just one. The check boxes need the guard, as setChecked
// emits toggled and would write and post the value again. The old flag is restored rather than set
// to true, so the method does not itself declare the form loaded.
void ApiSettingsDialog::refreshEditors() {
    const MemTable& t = settings_.form();
    const bool was = loaded_;
    loaded_ = false;  // setting the editors is not an edit
    for (int n = 0; n < api::kConfigurations; ++n) {
        active_[n]->setChecked(t.value(api::activeField(n)).toBool());
        zentro_[n]->setChecked(t.value(api::zentroField(n)).toBool());
        filename_[n]->setText(t.value(api::filenameField(n)).toString());
    }
    loaded_ = was;
}

// Only puts the question; the answer arrives through the callback in showReading.
void ApiSettingsDialog::updateStatus() {
    watch_->ask();
}

void ApiSettingsDialog::showReading(const ServiceReading& reading) {
    if (!restarting_) status_->setText(api::statusLabelText(serviceReadingText(reading)));
}

ServiceReading ApiSettingsDialog::knownReading() {
    // A fresh answer, unless systemd has just failed to give one: then asking
    // again would only hold the dialog for another time-out.
    const std::optional<ServiceReading>& last = watch_->last();
    if (last && last->answer == ServiceAnswer::NoAnswer) return *last;
    ServiceWatch* watch = watch_.get();
    const auto waitForAnswer = [watch] {
        if (!watch->waiting()) return;
        // The window keeps painting; clicks wait until the answer is in.
        QEventLoop loop;
        // The wait is ended by polling every 10 ms: the loop quits at the first tick that finds
        // the watch no longer waiting.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&loop, watch] {
            if (!watch->waiting()) loop.quit();
        });
        poll.start(10);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    };
    // A question from the timer may still be out. It is allowed to finish first, so that the
    // reading returned comes from a question asked after this call began.
    waitForAnswer();
    watch->ask();
    waitForAnswer();
    // An empty last reading becomes a default ServiceReading, so callers need not handle a missing
    // one.
    return watch->last().value_or(ServiceReading{});
}

void ApiSettingsDialog::prepareMenu() {
    // Only what is known already: opening the menu never waits for systemd.
    const std::optional<ServiceReading>& last = watch_->last();
    // Three cases: no usable answer gives the cautious menu, an answer with a state gives the menu
    // of an installed service, and any other answer leaves only Install enabled. menuState
    // compares the whole label, prefix included: "Service Status: Started" turns Start off,
    // "Service Status: Stopped" turns Stop off, and other texts leave both on.
    const api::MenuState m =
        !last || last->answer == ServiceAnswer::NoAnswer
            ? api::menuStateWithoutAnswer()
            : api::menuState(last->answer == ServiceAnswer::State, status_->text());
    start_->setEnabled(m.start);
    stop_->setEnabled(m.stop);
    restart_->setEnabled(m.restart);
    install_->setEnabled(m.install);
    uninstall_->setEnabled(m.uninstall);
}

void ApiSettingsDialog::restart() {
    // The restart owns the label while it runs.
    const bool timed = statusTimer_->isActive();
    statusTimer_->stop();
    restarting_ = true;
    restartService(kService, [this](const QString& s) {
        status_->setText(s);
        // Paints at once instead of waiting for the event loop, so each step is visible while
        // restartService is still running.
        status_->repaint();
    });
    restarting_ = false;
    if (timed) statusTimer_->start();
}

void ApiSettingsDialog::install() {
    // programDir() ends with a separator, so the script name can be appended directly.
    launchExtProgram(settings_.programDir() + QLatin1String(api::kInstallScript));
}

void ApiSettingsDialog::uninstall() {
    launchExtProgram(settings_.programDir() + QLatin1String(api::kUninstallScript));
}

void ApiSettingsDialog::accept() {
    // A value still being typed in the grid is not in the form table yet, and saveIni would miss
    // it.
    grid_->commitOpenEditor();
    try {
        settings_.saveIni();
    } catch (const Error& e) {
        prompts().error(e.message());
        // The dialog stays open with the edits in place, so the user can correct the value or try
        // again.
        return;
    }
    const ServiceReading known = knownReading();
    if (known.answer == ServiceAnswer::NoAnswer) {
        // Neither question can be answered honestly: the settings are saved,
        // and the service is left for when systemd answers again.
        prompts().warning(QStringLiteral(
            "The settings are saved, but the service manager does not answer, so the API "
            "service cannot be re-started now."));
        QDialog::accept();
        return;
    }
    // Yes and No both close the dialog. The restart runs before that, while the status label can
    // still show its progress.
    if (known.answer == ServiceAnswer::State) {
        if (prompts().askYesNo(QStringLiteral("You must re-start service after making changes, "
                                              "would you like to re-start now?")))
            restart();
        QDialog::accept();
        return;
    }
    if (prompts().askYesNo(
            QStringLiteral("API Service is not installed, would you like to install it now?")))
        install();
}

void ApiSettingsDialog::pickDatabaseFile(int n) {
    FileDialogOptions dialog;
    dialog.filter = QStringLiteral("Firebird Database File (*.fdb)|*.fdb|All Files (*.*)|*.*");
    const QString current = settings_.form().value(api::filenameField(n)).toString();
    // The picker opens beside the current database. With a blank name the folder is left unset,
    // since a path made from an empty name would say nothing useful.
    if (!current.trimmed().isEmpty()) dialog.initialDir = QFileInfo(current).absolutePath();
    const auto chosen = prompts().openFile(dialog);
    if (!chosen) return;
    // A path of more than 255 characters is refused and the record keeps its old value.
    if (!settings_.setPath(api::filenameField(n), *chosen)) {
        prompts().error(QStringLiteral(
            "The database path is too long, please move the file to another directory"));
        return;
    }
    // setPath changed the form table, not the line edit, so the pages are filled again from the
    // record.
    refreshEditors();
}

// Shared by the certificate and key pickers, which differ only in target field and filter.
// Cancelling, or choosing a path that is too long, leaves the field as it was.
void ApiSettingsDialog::pickSslFile(const char* field, const QString& filter) {
    FileDialogOptions dialog;
    dialog.filter = filter;
    const auto chosen = prompts().openFile(dialog);
    if (!chosen) return;
    if (!settings_.setPath(QLatin1String(field), *chosen))
        prompts().error(
            QStringLiteral("The path is too long, please move the file to another directory"));
}

void ApiSettingsDialog::pickCertificate() {
    pickSslFile(api::kSslCert, QStringLiteral("Certificate File (*.cer)|*.cer|Certificate File "
                                              "(*.crt)|*.crt|All Files (*.*)|*.*"));
}

void ApiSettingsDialog::pickKey() {
    pickSslFile(
        api::kSslKey,
        QStringLiteral("Key File (*.pem)|*.pem|Key File (*.key)|*.key|All Files (*.*)|*.*"));
}

}  // namespace nrv
