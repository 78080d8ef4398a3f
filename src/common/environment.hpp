#pragma once
// The process environment as the library reads and writes it. Every access of
// the library goes through one mutex, so a write (set_data_dir) never races a
// read from another native thread (downloads, background refreshes).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::env {

// The value of `name`, or nothing when it is not set (an empty value is set).
[[nodiscard]] std::optional<std::string> get(std::string_view name);

// Sets `name` to `value`, replacing any value; the error is the OS error text.
[[nodiscard]] std::expected<void, std::string> set(std::string_view name, std::string_view value);

// Removes `name` from the environment.
void unset(std::string_view name);

}  // namespace tarvelo::env
