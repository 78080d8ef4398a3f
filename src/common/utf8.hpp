#pragma once
// UTF-8 validation shared by the text readers.
#include <cstddef>
#include <string_view>

namespace tarvelo::text {

// The length in bytes of the well-formed UTF-8 sequence at `at` (1 to 4), or 0
// when the bytes there are not one (overlong forms and surrogates included).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

[[nodiscard]] inline bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace tarvelo::text
