#pragma once
// The data directory and the automatic-update switch, read from the environment.
#include <expected>
#include <filesystem>
#include <string_view>

#include "data/data_file_error.hpp"

namespace tarvelo::data {

// The data directory: the directory last given to set_data_dir in this process;
// else the first present of TARVELO_ASSET_DIRECTORY, TARVELO_DATA_DIR (as is,
// even when empty); else $XDG_DATA_HOME/tarvelo, $HOME/.local/share/tarvelo,
// $USERPROFILE/.local/share/tarvelo; else the relative ".tarvelo". Creates nothing.
[[nodiscard]] std::filesystem::path resolve_data_dir();

// Creates `path` with its missing parents (mode 0o777 before the umask), then
// sets TARVELO_ASSET_DIRECTORY and TARVELO_DATA_DIR to `path` as given.
[[nodiscard]] std::expected<void, DataFileError> set_data_dir(std::string_view path);

// Creates the resolved data directory when missing and returns it.
[[nodiscard]] std::expected<std::filesystem::path, DataFileError> create_data_dir();

// False when TARVELO_DATA_AUTO_UPDATE, trimmed and lower-cased, is "0", "no",
// "off" or "false"; true otherwise (also when unset). Read anew on every call.
[[nodiscard]] bool data_auto_update_enabled();

}  // namespace tarvelo::data
