#pragma once

#include <QString>
#include <optional>

namespace nrv {

// Deciphers the passwords the previous client generation stored, through the
// maker's library. The cipher is theirs; we only call it.
//
// The library is "libnrvcrypt.so", looked for in the program folder first and
// then along the ordinary library search path. Its one export we use:
//
//   extern "C" int32_t StrEncrypt(const char16_t* text, int32_t textLength,
//                                 int32_t index, int32_t mode,
//                                 char16_t* out, int32_t outCapacity,
//                                 int32_t* outLength);
//
// text/textLength: the enciphered text as UTF-16; index: the secure-string
// index (the import passes 0); mode: 1 deciphers. On success it returns 0 and
// writes the plain text's length to *outLength and, when it fits, the text to
// out. Any other return value is a failure.
//
// A loaded library stays loaded for the rest of the run; a failed load is
// tried again at the next call.
class Decipher {
public:
    static constexpr const char* kLibraryName = "libnrvcrypt.so";
    static constexpr const char* kExportName = "StrEncrypt";
    // What the user is told when the library is missing. A library that
    // loads without the export deciphers to empty text, silently.
    static constexpr const char* kMissingText = "Required file nrvcrypt.dll could not be loaded";
    static constexpr const char* kFailedText =
        "The stored database password could not be deciphered";

    // programDir: folder searched before the library path.
    explicit Decipher(QString programDir);

    // The plain text, or nullopt when it could not be had; the reason has
    // been shown. Empty text when the library has no such export.
    std::optional<QString> decrypt(const QString& text, int secureStrIndex);

private:
    using Export = int (*)(const char16_t*, int, int, int, char16_t*, int, int*);
    // False when no library could be loaded.
    bool load();

    QString programDir_;
    bool loaded_ = false;
    Export export_ = nullptr;
};

}  // namespace nrv
