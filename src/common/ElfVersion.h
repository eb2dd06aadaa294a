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

inline constexpr char kVersionNoteName[] = "Norvane";
inline constexpr quint32 kVersionNoteType = 1;

}  // namespace nrv
