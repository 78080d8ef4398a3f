/*
 * Decodes the UTF-8 sequence that starts at a given byte and returns its length, or 0 when the
 * lead byte is invalid, a continuation byte is wrong, or the code point is overlong, a surrogate
 * or above U+10FFFF.
 */
#include "common/utf8.hpp"

#include <cstdint>

namespace tarvelo::text {

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length <= 1) return length;
    if (at + length > bytes.size()) return 0;
    // Keeps only the lead byte's payload bits: for length 3, 0xFF >> 4 = 0x0F keeps its low four
    // bits.
    std::uint32_t cp = c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace tarvelo::text
