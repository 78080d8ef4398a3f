#pragma once
// CCSDS codec failures at the Python boundary: every NdmError is a ValueError
// whose text quotes the values the message carried.
#include <expected>
#include <string>
#include <string_view>

#include "bindings/toolkit/guard.hpp"
#include "schemas/ccsds/ndm_error.hpp"

namespace tarvelo::py {

// The Python display text of an error (values quoted and escaped).
[[nodiscard]] std::string ccsds_error_text(const schemas::ccsds::NdmError& error);

// Raises ValueError with the error's Python display text.
[[noreturn]] void ccsds_error_to_pyerr(const schemas::ccsds::NdmError& error);

// The value of a codec result, or the raised error.
template <typename T>
T ccsds_value(std::expected<T, schemas::ccsds::NdmError> result) {
    if (!result) ccsds_error_to_pyerr(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// States and covariances held in a frame the system has no model of reach Python only
// as message text: as objects they would claim a frame they are not in. Raises the
// UnsupportedFrame error naming `frame_name` when `modelled` is false.
void require_modelled_frame(bool modelled, std::string_view frame_name);

// A whole UTF-8 text file through the core's size-capped reader of regular files
// (a FIFO, a device or a directory fails at once); a file that cannot be read, or
// is not UTF-8, is a File error naming the path and the reason.
[[nodiscard]] std::expected<std::string, schemas::ccsds::NdmError> read_message_file(std::string_view path);

}  // namespace tarvelo::py
