#pragma once
// Text helpers of the CCSDS value readers and writers.
#include <expected>
#include <string>
#include <string_view>

#include "schemas/ccsds/ndm_error.hpp"

namespace tarvelo::schemas::ccsds {

// Unicode white space trimmed, ASCII letters raised.
[[nodiscard]] std::string trimmed_upper(std::string_view text);
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// A text that a message may carry: no control character (U+0000 to U+001F,
// U+007F), whose line breaks would end its line or element and let the rest
// read as keywords of their own. Otherwise InvalidValue naming `keyword`.
[[nodiscard]] std::expected<void, NdmError> check_writable_text(std::string_view keyword, std::string_view text);

}  // namespace tarvelo::schemas::ccsds
