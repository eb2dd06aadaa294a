#pragma once

#include <QString>
#include <functional>

#include "ActivityLog.h"
#include "Progress.h"
#include "Prompts.h"

namespace nrv {

// Where one run of a maintenance routine, a content load or the like
// writes and whom it asks: the prompts for its questions and notices, the
// activity log for the services' output lines, the progress it shows, and
// what it does while a service request runs. The caller builds it (the
// window once, a run without the window once per run) and hands it down;
// none of the routines keeps it.
struct RunContext {
    // Called while a service request runs (at least every 50 ms) and after
    // each index of an Analyze pass, to keep the window painted. Returning
    // false cancels an Analyze pass before its next index; a service
    // request cannot be stopped once started (see FbService) and always
    // runs to its end.
    using Idle = std::function<bool()>;

    explicit RunContext(Prompts& asking = silentPrompts(), ActivityLog& lines = nullActivityLog(),
                        Progress& showing = silentProgress(), Idle whileWaiting = {})
        : prompts(&asking), log(&lines), progress(&showing), idle(std::move(whileWaiting)) {}

    // Never null.
    Prompts* prompts;
    ActivityLog* log;
    Progress* progress;
    // Empty: pending events are processed and nothing is cancelled.
    Idle idle;
    // When set, every report calls the operation by this name (a restore
    // that is a step of a verification says so); see named().
    QString step;

    // Runs the idle callback.
    bool serviceIdle() const;
    // Whether reports are shown at all (progress->measures()).
    bool measures() const { return progress->measures(); }
    // Passes a report to the progress, under the step's name when there is
    // one (a step's end is not the end of the whole).
    void report(const ProgressReport& report) const;
    // The same context with its reports named step.
    RunContext named(const QString& stepName) const;
};

// The window's context, for the code that no caller hands one to (the
// pages' own questions and notices): installed by the main window for its
// lifetime, silent without one. Routines below the window never use it;
// they are given their context.
RunContext& defaultRunContext();
// Installs context (not owned) as the default; nullptr restores the silent
// one.
void installDefaultRunContext(RunContext* context);

}  // namespace nrv
