#pragma once
// The check that association against cached states may read every member's ephemeris cache
// directly: TEME, and spanning the association window.
#include <expected>
#include <string>

#include "bodies/constellation/constellation.hpp"

namespace tarvelo::bodies {

// Succeeds when the cache is in TEME (the recorded frame, or without one the first state of
// every non-empty cache) and every member's cache spans [start, end], epochs compared as
// stored. A frame problem is reported before a coverage problem; the members lacking cover
// are named in a debug record, not in the error. An empty constellation passes.
[[nodiscard]] std::expected<void, std::string> validate_association_cache(const Constellation& constellation,
                                                                        const ModifiedJulianDate& start,
                                                                        const ModifiedJulianDate& end);

}  // namespace tarvelo::bodies
