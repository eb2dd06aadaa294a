/*
 * Appends a row to the page's current record table.
 */
#include "WindowPage.h"

#include "config/MemTable.h"

namespace nrv {

// Does nothing when recordTable() gives null, as it does by default.
void WindowPage::addRecord() {
    if (MemTable* table = recordTable()) table->appendRecord();
}

}  // namespace nrv
