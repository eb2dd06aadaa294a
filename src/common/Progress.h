#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace nrv {

// What a running backup, restore or validation shows of itself: how far it
// is, when that can be measured, and what it is working on.
struct ProgressReport {
    QString operation;               // "Backing up", "Restoring", "Validating"
    std::optional<double> fraction;  // 0..1; nullopt: nothing to measure it by
    QString table;                   // the table being worked on, when known
    qint64 elapsedMs = 0;
    std::optional<qint64> msLeft;  // once the figure is worth giving
    bool finished = false;
};

// A duration as people read it: "45 s", "3 min 05 s", "1 h 20 min".
QString durationText(qint64 ms);
// What a report says besides its percentage: the time left and the table
// ("about 1 min 05 s left, table BIG"), or how long it has run when nothing
// is measured.
QString progressDetail(const ProgressReport& report);

// Where a long operation shows how far it is: the window's progress window,
// the terminal line of a run without the window, or a test's recording.
// Each run is given its own (see RunContext). What an implementation does
// not override shows nothing, and update only lets pending events be
// processed.
class Progress {
public:
    virtual ~Progress() = default;

    // Determinate bar: caption, maximum, whether ESC may cancel.
    virtual void show(const QString& caption, std::uint16_t max, bool allowCancel) {
        Q_UNUSED(caption);
        Q_UNUSED(max);
        Q_UNUSED(allowCancel);
    }
    // Moves the bar; returns false once the user has cancelled.
    virtual bool update(std::uint16_t value);
    // The waiting form with its "Please Wait..." text.
    virtual void waiting(const QString& caption) { Q_UNUSED(caption); }
    // Whether measure() shows anything: a run that nobody follows does not
    // work out its reports.
    virtual bool measures() const { return false; }
    // A measured operation's report (a backup's or a restore's percentage,
    // a verification's steps).
    virtual void measure(const ProgressReport& report) { Q_UNUSED(report); }
    // Closes what show or waiting opened; harmless when nothing is shown.
    virtual void end() {}
};

// Shows nothing; each update only lets pending events be processed.
Progress& silentProgress();

}  // namespace nrv
