#pragma once
// Reading input files safely: only regular files, of bounded size. A directory
// reads as an error at best; a device or FIFO (/dev/zero, a pipe) never ends or
// blocks; a sparse or runaway file would be held in memory whole.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarvelo::files {

// The reason `path` cannot be read as an input file, or nothing: an embedded
// NUL, an operating-system error ("No such file or directory (os error 2)"), a
// directory, anything else that is not a regular file, or more than `max_bytes`.
// The reason does not repeat the path.
[[nodiscard]] std::expected<void, std::string> check_regular_file(std::string_view path, std::uintmax_t max_bytes);

// The whole content of a regular file of at most `max_bytes`; the error is a
// reason as above, or the read error.
[[nodiscard]] std::expected<std::string, std::string> read_regular_file(std::string_view path,
                                                                       std::uintmax_t max_bytes);

// `path` for a message: an embedded NUL shown as "\0".
[[nodiscard]] std::string shown_path(std::string_view path);

}  // namespace tarvelo::files
