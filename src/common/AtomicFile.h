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
// crash or a full disk never leaves a half-written file.
//
// A symlink (at path, on the way to it, or one a link leads to) is followed
// only where nobody else could have put it: in a folder that only its owner
// may write, and whose owner is root or this user, as the package's own link
// in /opt/norvane is. A link in a folder that others can write (a shared
// administrators' folder, a sticky folder such as /tmp) could lead anywhere
// its maker chose, so the write is refused instead. A followed link stays a
// link; the file it leads to is replaced.
//
// A file of another owner is not replaced, with two exceptions that give
// nobody more than they have: root replaces a file of root or of the owner
// of its folder, and a file shared with the group that keeps its folder (a
// set-group-ID folder the group may write, not sticky; the file of that
// group and writable by it) is replaced by a member of the group or by
// root, as the administrators share the company list. A replaced file keeps
// its owner where this process may give it (root), its group and its mode
// (without set-ID bits). A file this process may not write (made read-only)
// and anything but a regular file are not replaced.
//
// The temporary file is created readable by the owner only and gets the
// final permissions before anything is written into it: those of the file
// it replaces, or options.newFilePermissions for a new file. There is never
// a moment when the data can be read by more people than the finished file
// allows.
//
// The folder is opened once, by descriptor, after the links are resolved;
// the temporary file is created and renamed in that descriptor, so nothing
// changed in the folder meanwhile can redirect the write.
//
// Throws nrv::Error with the file name and the reason on failure; the
// previous file is then untouched and the temporary file removed. A process
// killed midway leaves its temporary file "<name>.tmp-XXXXXX" behind, which
// removeInterruptedWrites clears.
void writeFileAtomically(const QString& path, const QByteArray& data,
                         const AtomicWriteOptions& options = {});

// Why writeFileAtomically(path, ...) would fail before writing anything (the
// reason: as the system words it, or which link or file it refuses and why),
// or nothing when it can go ahead. It checks what the write checks and tries
// what the write does first, the temporary file in the same folder included,
// and leaves nothing behind.
std::optional<QString> writeBlocker(const QString& path);

// Removes the temporary files that writes of path were interrupted in: regular
// files in the folder writeFileAtomically would write, named as it names them
// for path, owned by this user, that no write in progress holds. Nothing else
// is touched (nor opened, when it is not a regular file), and nothing at all
// when the write would be refused a link on the way. Returns how many were
// removed.
int removeInterruptedWrites(const QString& path);

}  // namespace nrv
