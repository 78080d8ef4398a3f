#pragma once
// The copy of tai-utc.dat compiled into the library, so that UTC epochs convert on a machine that
// has no data directory copy and cannot download one.
#include <string_view>

namespace tarvelo::eop {

[[nodiscard]] std::string_view embedded_leap_seconds_text();

}  // namespace tarvelo::eop
