#pragma once

#include <QByteArray>
#include <QString>

namespace nrv {

// Writes data to path through a temporary file in the same folder that is
// renamed over the target, so a crash or a full disk never leaves a
// half-written file. The replaced file's permissions are kept. Throws
// nrv::Error with the file name and the reason on failure; the previous file
// is then untouched.
void writeFileAtomically(const QString& path, const QByteArray& data);

}  // namespace nrv
