#pragma once

#include <QString>

namespace nrv::test {

// A folder for what a test program makes once and shares between its tests
// (a template database, certificates), made at its first use. The test
// programs' main() removes it with removeRunFolder() before it ends the
// process; any other program that uses it has it removed at its normal exit.
QString runFolder();
void removeRunFolder();

}  // namespace nrv::test
