#pragma once
// Checks a downloaded copy of a managed data file with the parser of the
// table it feeds, before the copy is installed.
#include <expected>
#include <string>
#include <string_view>

namespace tarvelo::eop {

// Success when `text` parses as the table of the managed file `name`, or when
// no table of this family reads `name`; otherwise the parser's display text.
[[nodiscard]] std::expected<void, std::string> validate_managed_file(std::string_view name, std::string_view text);

}  // namespace tarvelo::eop
