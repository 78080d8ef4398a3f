/*
 * Decodes UTF-8 one code point at a time so that trimming and tokenizing recognise Unicode white
 * space, not only ASCII blanks. trim_end walks backward with is_char_boundary to the start of the
 * last character, trim calls it and then strips from the front, and next_token scans forward and
 * consumes what it read from the caller's view. A malformed byte decodes as a one-byte non-space,
 * so it ends any trimming and becomes part of a token.
 */
#include "elements/text_util.hpp"

#include <cstdint>

namespace tarvelo::elements::detail {
namespace {

bool is_unicode_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point starting at `at` and its length, or (0xFFFFFFFF, 1) for a malformed byte.
std::pair<std::uint32_t, std::size_t> decode(std::string_view s, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    // The lead byte gives the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation byte or 0xF8
    // and above gives 0, which is treated as malformed.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is also malformed.
    if (len == 0 || at + len > s.size()) return {0xFFFFFFFFu, 1};
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return {0xFFFFFFFFu, 1};
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    return {cp, len};
}

}  // namespace

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        // Step back to the start of the last character.
        std::size_t start = text.size() - 1;
        while (start > 0 && !is_char_boundary(text, start)) --start;
        const auto [cp, len] = decode(text, start);
        // A stray continuation byte after the last whole character leaves start + len short of the
        // end, which stops trimming.
        if (start + len != text.size() || !is_unicode_space(cp)) break;
        text.remove_suffix(len);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    text = trim_end(text);
    while (!text.empty()) {
        const auto [cp, len] = decode(text, 0);
        if (!is_unicode_space(cp)) break;
        text.remove_prefix(len);
    }
    return text;
}

std::string_view next_token(std::string_view& rest) {
    std::size_t at = 0;
    std::size_t start = rest.size();
    while (at < rest.size()) {
        const auto [cp, len] = decode(rest, at);
        const bool space = is_unicode_space(cp);
        // start equal to rest.size() means no token has begun yet. All-blank input leaves it there
        // and yields an empty token.
        if (start == rest.size() && !space) start = at;
        else if (start != rest.size() && space) break;
        at += len;
    }
    const std::string_view token = rest.substr(start, at - start);
    // The blank that ended the token stays at the front of rest and is skipped on the next call.
    rest.remove_prefix(at);
    return token;
}

}  // namespace tarvelo::elements::detail
