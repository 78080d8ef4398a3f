/*
 * Shared text checks for the CCSDS readers and writers. trimmed_upper and
 * equals_ignoring_ascii_case fold only ASCII letters, so bytes of multi-byte UTF-8 sequences pass
 * through unchanged. check_writable_text runs two passes: single-byte C0 and DEL first, then the
 * two- and three-byte UTF-8 line-break forms. check_mandatory_identity checks three identity
 * values in a fixed order and stops at the first blank one.
 */
#include "schemas/ccsds/ndm_text.hpp"

#include <algorithm>
#include <utility>

#include "elements/text_util.hpp"

namespace tarvelo::schemas::ccsds {

namespace {
// Only 'a' to 'z' change, with no locale involved. Every byte of 0x80 or above, which is every
// byte of a multi-byte UTF-8 sequence, is returned as it is.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string trimmed_upper(std::string_view text) {
    std::string result(elements::detail::trim(text));
    std::ranges::transform(result, result.begin(), upper);
    return result;
}

namespace {

// Below 0x20 covers tab, LF and CR, so even a tab inside a value is refused.
bool is_c0(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The UTF-8 forms of C1 (C2 80 to C2 9F) and of U+2028 and U+2029 (E2 80 A8, E2 80 A9).
bool is_c1_or_separator(std::string_view text, std::size_t i) {
    // The cast to unsigned char keeps comparisons such as == 0xC2 correct where char is signed.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The bounds test makes a lead byte at the very end return false rather than read past the
    // text. For example, C2 85 (NEL) matches here.
    if (byte(i) == 0xC2 && i + 1 < text.size()) return byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
    if (byte(i) == 0xE2 && i + 2 < text.size())
        return byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9);
    return false;
}

}  // namespace

std::expected<void, NdmError> check_writable_text(std::string_view keyword, std::string_view text) {
    // The C0 pass runs over the whole text first, so a text that holds both kinds of character
    // gets the C0 message.
    if (std::ranges::any_of(text, [](char c) { return is_c0(static_cast<unsigned char>(c)); })) {
        return std::unexpected(NdmError::invalid_value(
            keyword, text, "control characters (line breaks among them) cannot be written into a message"));
    }
    // Every index is tried, but UTF-8 continuation bytes (80 to BF) can never equal C2 or E2. A
    // match can therefore only start at a lead byte.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_c1_or_separator(text, i)) {
            return std::unexpected(NdmError::invalid_value(
                keyword, text,
                "C1 control characters and the separators U+2028 and U+2029 (line breaks to some readers, "
                "U+0085 among them) cannot be written into a message"));
        }
    }
    return {};
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // std::ranges::equal on two sized ranges returns false when the lengths differ, and nothing is
    // trimmed: "km" equals "KM", but "km " does not.
    return std::ranges::equal(a, b, [](char x, char y) { return upper(x) == upper(y); });
}

std::expected<void, NdmError> check_mandatory_identity(std::string_view object_name, std::string_view object_id,
                                                       std::string_view center_name) {
    // The order OBJECT_NAME, OBJECT_ID, CENTER_NAME decides which keyword is named when more than
    // one is blank. The error carries the value untrimmed.
    for (const auto& [keyword, value] : {std::pair<std::string_view, std::string_view>{"OBJECT_NAME", object_name},
                                         {"OBJECT_ID", object_id},
                                         {"CENTER_NAME", center_name}}) {
        if (elements::detail::trim(value).empty())
            return std::unexpected(NdmError::invalid_value(keyword, value, "a mandatory value must not be empty"));
    }
    return {};
}

}  // namespace tarvelo::schemas::ccsds
