/*
 * Parses a classification code text into Classification, giving a readable error for any other
 * first character.
 */
#include "elements/classification.hpp"

#include <fmt/format.h>

#include "elements/text_util.hpp"

namespace tarvelo::elements {

std::expected<Classification, ElementsError> classification_from_code(std::string_view text) {
    const std::string_view t = detail::trim(text);
    if (t.empty()) return std::unexpected(ElementsError("classification code is empty"));
    char c = t[0];
    // Only ASCII lowercase is folded; any other byte falls through to the error.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    switch (c) {
        case 'U': return Classification::Unclassified;
        case 'C': return Classification::Confidential;
        case 'S': return Classification::Secret;
        default: break;
    }
    // Show the whole first character, which may be several bytes.
    std::size_t len = 1;
    while (len < t.size() && !detail::is_char_boundary(t, len)) ++len;
    // A folded lowercase letter is shown in its uppercase form, for example 'x' as 'X'.
    const std::string shown = c == t[0] ? std::string(t.substr(0, len)) : std::string(1, c);
    return std::unexpected(
        ElementsError(fmt::format("unrecognized classification code '{}'; expected one of 'U', 'C', 'S'", shown)));
}

}  // namespace tarvelo::elements
