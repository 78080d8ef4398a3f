#pragma once
// The rotation of states between reference frames at an epoch. Pairs joined directly:
//   TEME–PEF (GMST 1982 at UT1), TEME–ITRF (finals.1980), TEME–J2000 (IAU 1976/1980),
//   PEF–ITRF (finals.2000 polar motion), ITRF–GCRS (CIO-based, by priority), GCRS–J2000 (bias).
// Every other pair goes through ITRF (J2000 reaching ITRF through GCRS). RIC is no frame of
// these transforms; RIC axes come from ric_rotation.
#include <expected>

#include "common/performance_priority.hpp"
#include "frames/frame_error.hpp"
#include "frames/state_rotation.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::frames {

// The rotation of states from `from` to `to` at the epoch.
[[nodiscard]] std::expected<StateRotation, FrameError> state_rotation(const time::ModifiedJulianDate& epoch,
                                                                      ReferenceFrame from, ReferenceFrame to,
                                                                      PerformancePriority priority);

}  // namespace tarvelo::frames
