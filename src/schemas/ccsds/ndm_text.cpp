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

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace tarvelo::schemas::ccsds
