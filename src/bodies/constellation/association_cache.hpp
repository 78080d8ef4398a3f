#pragma once
// The check that association against cached states may read the members' ephemeris caches
// directly: TEME, and spanning the association window.
#include <expected>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"

namespace tarvelo::bodies {

// The keys, ascending, of the members whose cache spans [start, end] (epochs compared as
// stored), when the cache is in TEME (the recorded frame, or without one the first state of
// every non-empty cache). A frame problem is reported before a coverage problem. A member
// lacking cover (a decayed element set, a failed propagation) costs only itself: it is left
// out and named in a warning, as long as some member spans the window; when none does the
// cache was not built for it and the call fails. An empty constellation passes.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> validate_association_cache(
    const Constellation& constellation, const ModifiedJulianDate& start, const ModifiedJulianDate& end);

}  // namespace tarvelo::bodies
