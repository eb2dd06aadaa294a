#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

namespace nrv {

// Fills the buffer with random bytes; false when the source failed.
using RandomSource = std::function<bool(unsigned char* buffer, std::size_t size)>;

// The kernel's cryptographic random source (getrandom(2)).
bool systemRandomBytes(unsigned char* buffer, std::size_t size);

// A fresh random (version 4) GUID as 32 upper-case hexadecimal digits,
// without braces or hyphens. Database ids, connection keys and client
// passwords are made so; they unlock a database, hence the secure source.
// Nothing when the source failed: an empty key would read as "no password".
std::optional<QString> newCompactGuid(const RandomSource& source = systemRandomBytes);

}  // namespace nrv
