/*
 * Adds a record to a page by appending to the table that recordTable() returns.
 */
#include "Page.h"

#include "config/DatasetOps.h"

namespace nrv {

void WindowPage::addRecord() {
    dsAppend(recordTable());
}

}  // namespace nrv
