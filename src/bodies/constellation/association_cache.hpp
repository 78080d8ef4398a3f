#pragma once
// The check that association against cached states may read the members' ephemeris caches
// directly: TEME, and spanning the association window.
#include <expected>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"

namespace tarvelo::bodies {

// A member whose cache starts by the window's start and ends at its decay inside the window:
// it serves the evidence up to `last`, its last state.
struct DecayingMember {
    std::string key;
    ModifiedJulianDate last;
};

// The keys, ascending, of the members whose cache spans [start, end] (epochs compared as
// stored), when the cache is in TEME (the recorded frame, or without one the first state of
// every non-empty cache). A frame problem is reported before a coverage problem. A member
// lacking cover (a decayed element set, a failed propagation) costs only itself: it is left
// out and named in a warning, as long as some member spans the window; when none does the
// cache was not built for it and the call fails. An empty constellation passes. Given
// `decaying`, the members that decay inside the window go there, ascending, instead of being
// left out (they count as serving the window).
[[nodiscard]] std::expected<std::vector<std::string>, std::string> validate_association_cache(
    const Constellation& constellation, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    std::vector<DecayingMember>* decaying = nullptr);

}  // namespace tarvelo::bodies
