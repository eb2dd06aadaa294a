#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "BaseData.h"
#include "ReportData.h"
#include "maintenance/MaintenanceResult.h"

namespace nrv {

struct ContentSession;
struct RunContext;

// What the making of one blank database did.
struct BlankDatabaseResult {
    // The step that ended the work when ok is false: the backup, the
    // restore, or a load that raised (its message); otherwise the restore.
    MaintenanceResult step;
    // The steps' texts as the debug log gets them: "Creating Database",
    // then, each after a CR, the base-data and the report load's results.
    QString text;
    // The restore made the new database (it exists whatever the loads did).
    bool restored = false;
    // Both loads ran (step.ok); what they reported.
    bool loaded = false;
    BaseDataResult baseData;
    ReportDataResult reports;

    // What the loads could not do, one line each; empty when they did all.
    QStringList loadProblems() const;
};

inline constexpr char kCreatingDatabase[] = "Creating Database";
inline constexpr char kBaseDataLoaded[] = "Loaded Base Data";
inline constexpr char kReportDataNotDownloaded[] = "Report data was not downloaded";

// Makes newDatabase from the structure of sourcePath (on sourceHost, blank
// for this computer), fills it with the content server's base data and the
// latest System reports, and copies the source's patch number and company
// name. The user's choices are made before: newDatabase does not exist.
//
// A failed backup or restore ends the work before any load runs, so no load
// can touch a database that was there before. The steps' captions go to the
// context's progress, their results to its activity log. debugLog gets the
// collected text before and after the report load. Never throws: a load that
// raises ends the work with its message in step.
BlankDatabaseResult createNewDb(const RunContext& context, ContentSession& session,
                                const QString& sourcePath, const QString& sourceHost,
                                const QString& newDatabase,
                                const std::function<void(const QString&)>& debugLog);

}  // namespace nrv
