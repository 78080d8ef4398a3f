#pragma once
// Small text helpers of the element-set readers: Unicode-aware trimming and
// character-boundary tests on UTF-8 text.
#include <cstddef>
#include <string_view>

namespace tarvelo::elements::detail {

// Trailing Unicode white space removed.
[[nodiscard]] std::string_view trim_end(std::string_view text);
// Leading and trailing Unicode white space removed.
[[nodiscard]] std::string_view trim(std::string_view text);
// The next token separated by Unicode white space, removed from `rest`; empty at the end.
[[nodiscard]] std::string_view next_token(std::string_view& rest);

// True when byte offset `at` of `text` starts a character (or is the end).
[[nodiscard]] constexpr bool is_char_boundary(std::string_view text, std::size_t at) {
    if (at == text.size()) return true;
    if (at > text.size()) return false;
    return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
[[nodiscard]] constexpr std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && !is_char_boundary(text, end)) --end;
    return text.substr(0, end);
}

}  // namespace tarvelo::elements::detail
