// A decipher library of the right name without the export the import calls.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t StrDecode(int32_t v) {
    return v;
}
