#pragma once
// Loading the Earth-orientation tables ahead of their first use.
#include <expected>

#include "time/eop_error.hpp"

namespace tarvelo::eop {

// Loads finals.1980, finals.2000, tai-utc.dat and space-weather.csv (those not
// yet loaded) on four threads and joins them all; returns the failure of the
// first table in that order that failed. Loaded tables stay loaded.
[[nodiscard]] std::expected<void, EopError> preload_eop_tables();

}  // namespace tarvelo::eop
