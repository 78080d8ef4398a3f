#pragma once
// Whether the chief's ephemeris spans an epoch: lighting is judged only between its first and
// last knots, where its state is interpolated, not extrapolated.
#include "elements/ephemeris.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation::detail {

[[nodiscard]] inline bool chief_covers(const elements::Ephemeris& chief, const time::ModifiedJulianDate& epoch) {
    return !chief.states.empty() && !(epoch < chief.states.front().epoch) && !(chief.states.back().epoch < epoch);
}

}  // namespace tarvelo::propagation::detail
