#pragma once
// The angle check of observations entering tracklet formation and UCT candidate generation. A
// declination beyond a pole is no direction at all: taken as given it would extrapolate and fit
// like a real one and can make false tracklets and candidates. A NaN angle is not refused here:
// such an observation joins nothing and stays unassociated.
#include <expected>
#include <string>
#include <vector>

#include "bodies/sensor/observation.hpp"

namespace tarvelo::estimation {

// False only for a declination that is present, not NaN and outside [-pi/2, pi/2].
[[nodiscard]] bool declination_in_domain(const bodies::Observation& observation);

// The first observation whose declination is outside [-pi/2, pi/2], as "declination of
// observation '{id}' must lie in [-pi/2, pi/2]; got {value} rad".
[[nodiscard]] std::expected<void, std::string> check_declinations(const std::vector<bodies::Observation>& observations);

}  // namespace tarvelo::estimation
