// Stand-in for the maker's decipher library, for the tests: "enciphered"
// text is "ENC:" followed by the plain text backwards. Anything else, or an
// index or mode the import never passes, is a failure.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t StrEncrypt(
    const char16_t* text, int32_t textLength, int32_t index, int32_t mode, char16_t* out,
    int32_t outCapacity, int32_t* outLength) {
    static const char16_t kPrefix[] = u"ENC:";
    constexpr int32_t kPrefixLength = 4;
    if (index != 0 || mode != 1 || textLength < kPrefixLength) return 1;
    for (int32_t i = 0; i < kPrefixLength; ++i)
        if (text[i] != kPrefix[i]) return 2;
    const int32_t n = textLength - kPrefixLength;
    *outLength = n;
    if (n > outCapacity) return 0;
    for (int32_t i = 0; i < n; ++i) out[i] = text[textLength - 1 - i];
    return 0;
}
