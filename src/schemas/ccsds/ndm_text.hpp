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

// A text that a message may carry: no control character (C0 U+0000 to U+001F,
// DEL U+007F, C1 U+0080 to U+009F, NEL U+0085 among them) and no line or
// paragraph separator (U+2028, U+2029). Each is a line break to some reader,
// which would end the value's line or element and let the rest read as keywords
// of their own. Otherwise InvalidValue naming `keyword`.
[[nodiscard]] std::expected<void, NdmError> check_writable_text(std::string_view keyword, std::string_view text);

// The identity an OEM or OMM must state: OBJECT_NAME, OBJECT_ID and CENTER_NAME
// each non-blank, else InvalidValue naming the first blank one. Peers refuse a
// message without them (sgp4's reader fails on an empty OBJECT_ID).
[[nodiscard]] std::expected<void, NdmError> check_mandatory_identity(std::string_view object_name,
                                                                     std::string_view object_id,
                                                                     std::string_view center_name);

}  // namespace tarvelo::schemas::ccsds
