#include "schemas/ccsds/ndm_text.hpp"

#include <algorithm>

#include "elements/text_util.hpp"

namespace tarvelo::schemas::ccsds {

namespace {
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string trimmed_upper(std::string_view text) {
    std::string result(elements::detail::trim(text));
    std::ranges::transform(result, result.begin(), upper);
    return result;
}

std::expected<void, NdmError> check_writable_text(std::string_view keyword, std::string_view text) {
    if (std::ranges::none_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) return {};
    return std::unexpected(NdmError::invalid_value(
        keyword, text, "control characters (line breaks among them) cannot be written into a message"));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace tarvelo::schemas::ccsds
