#pragma once
// Log targets of the audits: the core's own records, and those that report to the logger of the
// audit functions the caller sees.
#include <string_view>

namespace tarvelo::schemas {

inline constexpr std::string_view audit_sample_log_target = "tarvelo::schemas::audit_sample";
inline constexpr std::string_view audit_log_target = "tarvelo::bindings::schemas::audit";

}  // namespace tarvelo::schemas
