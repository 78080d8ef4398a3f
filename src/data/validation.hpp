#pragma once
// Checks a downloaded managed file must pass before it replaces the copy on disk.
#include <expected>
#include <string>
#include <string_view>

namespace tarvelo::data {

// Accepts a download of `name` only with HTTP status 200, a non-empty text body
// that is not an HTML page, and content its table's reader accepts. The error
// is the reason text.
[[nodiscard]] std::expected<void, std::string> validate_download(std::string_view name, long status,
                                                                 std::string_view body);

// A Horizons state-vector file as the ephemeris reader parses it, with its
// record epochs in strictly ascending order; the error names the line.
[[nodiscard]] std::expected<void, std::string> validate_horizons_text(std::string_view text);

}  // namespace tarvelo::data
