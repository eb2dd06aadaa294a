/*
 * Draws sixteen bytes from a random source and spells them as a 32-digit GUID; a failed or empty
 * source yields no value at all.
 */
#include "CompactGuid.h"

#include <sys/random.h>

#include <cerrno>

namespace nrv {

bool systemRandomBytes(unsigned char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // getrandom may hand over fewer bytes than asked, so each round resumes at the first
        // unfilled one; an interrupting signal only repeats the call.
        const ssize_t n = getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<QString> newCompactGuid(const RandomSource& source) {
    unsigned char bytes[16];
    if (!source || !source(bytes, sizeof bytes)) return std::nullopt;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kDigits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        out += QLatin1Char(kDigits[b >> 4]);
        out += QLatin1Char(kDigits[b & 0x0F]);
    }
    return out;
}

}  // namespace nrv
