#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

namespace nrv {

struct AtomicWriteOptions {
    // Permissions of a file the write creates. Owner only by default: the
    // files written whole (the configuration with its database passwords,
    // exported configurations, logs) are nobody else's business.
    QFileDevice::Permissions newFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A new file in a folder kept for a group (set-group-ID and writable by
    // the group, as an administrators' folder is) is the group's to read and
    // write as well, so that the next member can still replace it.
    bool shareInGroupFolder = false;
};

// Writes data to path through a temporary file in the same folder that is
// synced and renamed over the target, and the folder synced after, so a
// crash or a full disk never leaves a half-written file. A symlink at path is
// followed and stays a symlink.
//
// The temporary file is created readable by the owner only and gets the
// final permissions before anything is written into it: those of the file
// it replaces (and its owner and group where this process may set them), or
// options.newFilePermissions for a new file. There is never a moment when
// the data can be read by more people than the finished file allows.
//
// A file this process may not write (made read-only) is not replaced.
// Throws nrv::Error with the file name and the reason on failure; the
// previous file is then untouched and the temporary file removed. A process
// killed midway leaves its temporary file "<name>.tmp-XXXXXX" behind, which
// removeInterruptedWrites clears.
void writeFileAtomically(const QString& path, const QByteArray& data,
                         const AtomicWriteOptions& options = {});

// Why writeFileAtomically(path, ...) would fail before writing anything (the
// reason, as the system words it), or nothing when it can go ahead. It tries
// what the write does first, the temporary file in the same folder
// included, and leaves nothing behind.
std::optional<QString> writeBlocker(const QString& path);

// Removes the temporary files that writes of path were interrupted in: files
// in path's folder named as writeFileAtomically names them for path, owned by
// this user, that no write in progress holds. Nothing else is touched.
// Returns how many were removed.
int removeInterruptedWrites(const QString& path);

}  // namespace nrv
