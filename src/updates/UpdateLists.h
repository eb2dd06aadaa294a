#pragma once

#include <QList>
#include <QString>

#include "config/FieldDef.h"

class QIODevice;

namespace nrv {

class MemTable;

// Field names of the two update lists.
namespace updatefield {
inline constexpr QLatin1String ExeName{"exename"};
inline constexpr QLatin1String CurrentVersion{"currentversion"};
inline constexpr QLatin1String CloudVersion{"cloudversion"};
inline constexpr QLatin1String RequiredDBVersion{"RequiredDBVersion"};
inline constexpr QLatin1String Description{"Description"};
}  // namespace updatefield

// The program the "Norvane Updates" page lists.
inline constexpr char kNorvaneProgram[] = "norvane";

// Layout shared by the two update lists (Norvane programs and utilities).
QList<FieldDef> updateListLayout();
// Prepares an update list table: its layout and the before-post rule of
// stored tables. The table stays closed until its list is fetched.
void initUpdateList(MemTable& table);

// The value of the first "name=value" line of text whose name equals name
// without regard to case; lines end in CR LF, LF or CR; empty text if none.
QString pairedValue(const QString& text, const QString& name);

// A version text from a server reply as the "Required DB Version" field
// takes it: empty stays null; anything but a whole number raises nrv::Error
// "'<text>' is not a valid integer value for field 'Required DB Version'".
QVariant requiredDbVersion(const QString& text);

// Rebuilds the "Norvane Updates" list from the version reply (empty when the
// server could not be asked): one row for the Norvane program, its installed
// version read from the file the installer replaces (installedProgramFile).
void fillProgramList(MemTable& list, const QString& versionReply, const QString& programDir,
                     const QString& runningProgram = {});

// Rebuilds the "Utility Updates" list from the server's utility table (a
// document with one table); an empty reply leaves the list as it was and
// returns false. A reply that is not such a table raises nrv::Error; the list
// is then left as it was too. Installed versions are read as for the program
// list: our own row from the running program.
bool fillUtilityList(MemTable& list, QIODevice& reply, const QString& programDir,
                     const QString& runningProgram = {});

// Whether the offered version of the current row is newer than the installed
// one. A version that cannot be read counts as not newer: it is never offered.
bool offersNewerVersion(const QString& currentVersion, const QString& cloudVersion);

// Caption and enabled state of the download entry for the current row of an
// update list: "Download && Install" when nothing is installed, otherwise
// "Download && Update"; enabled exactly when the offered version is newer.
struct DownloadEntryState {
    QString caption;
    bool enabled = false;
};
DownloadEntryState downloadEntryState(const MemTable& list);

}  // namespace nrv
