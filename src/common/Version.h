#pragma once

#include <QString>

class QIODevice;

namespace nrv {

// The file version of a program file, "major.minor.release.build"
// (each 0..65535, no leading zeros), taken from the fixed part
// (VS_FIXEDFILEINFO) of its version resource. Empty text when the file is
// missing, is not a regular file, or carries no readable version resource.
// Only the headers and the version resource are read, never the whole file.
QString getVersion(const QString& fileName);

// The version of a program file on an open, seekable device: the PE version
// resource of a Windows program, or the version note of one of our own ELF
// programs (see ElfVersion.h).
QString readFileVersion(QIODevice& device);
// The PE reader alone, on an open, seekable device holding a program file. Damaged
// structures of any kind give empty text; nothing is read outside the device.
QString readPeFileVersion(QIODevice& device);

// "_" followed by the version with every "." removed: 2.4.0.117 gives
// _240117, empty text gives "_".
QString versionSuffix(const QString& fileVersion);

// True when cloudVersion (offered) is newer than currentVersion (installed),
// comparing the dot-separated parts numerically from the left, as many parts
// as the installed version has; a blank or missing part counts as 0. A part
// that is not a 32-bit decimal number raises nrv::Error
// "'<part>' is not a valid integer value".
bool isNewerVersion(const QString& currentVersion, const QString& cloudVersion);

}  // namespace nrv
