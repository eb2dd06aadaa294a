#pragma once

#include <QString>

class QIODevice;

namespace nrv {

// Our own programs are ELF files; they carry their version as an ELF note
// (name "Norvane", type 1, the version text as its descriptor) in a section of
// type SHT_NOTE. This reads it back: "major.minor.release.build", or empty
// text for a file that is not ELF, has no such note, or is damaged. Only the
// headers and note sections are read; every offset is checked against the
// device's size.
QString readElfFileVersion(QIODevice& device);

// Empty when the device holds a program that can replace our own: an ELF
// executable of this machine's class, byte order and machine type that
// carries the version note. Otherwise a short description of what it holds
// instead ("a Windows program", "an ELF file for machine type 183", "text
// beginning \"<html>...\"", ...), for a message that names what was received.
QString describeNonOwnProgram(QIODevice& device);

inline constexpr char kVersionNoteName[] = "Norvane";
inline constexpr quint32 kVersionNoteType = 1;

}  // namespace nrv
