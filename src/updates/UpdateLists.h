#pragma once

#include <QList>
#include <QString>

#include "config/FieldDef.h"

namespace nrv {

class MemTable;

// Layout shared by the two update lists (Norvane programs and utilities).
QList<FieldDef> updateListLayout();
// Prepares an update list table: its layout and the before-post rule of
// stored tables. The table stays closed until its list is fetched.
void initUpdateList(MemTable& table);

// Caption and enabled state of the download entry for the current row of an
// update list: "Download && Install" when nothing is installed, otherwise
// "Download && Update"; enabled exactly when the offered version is newer.
struct DownloadEntryState {
    QString caption;
    bool enabled = false;
};
DownloadEntryState downloadEntryState(const MemTable& list);

}  // namespace nrv
