#pragma once
// ASCII case helpers of the CCSDS value readers.
#include <string>
#include <string_view>

namespace tarvelo::schemas::ccsds {

// Unicode white space trimmed, ASCII letters raised.
[[nodiscard]] std::string trimmed_upper(std::string_view text);
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace tarvelo::schemas::ccsds
