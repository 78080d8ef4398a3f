#pragma once
// A text in double quotes with its special characters escaped, as error
// messages show a caller's value: "a\"b", "\n", "\u{1}".
#include <string>
#include <string_view>

namespace tarvelo::text {

[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace tarvelo::text
