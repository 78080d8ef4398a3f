#pragma once
// The rotation of states between reference frames at an epoch. Pairs joined directly:
//   TEME–PEF (GMST 1982 at UT1), TEME–ITRF (finals.1980), PEF–ITRF (finals.2000 polar
//   motion), ITRF–GCRS (CIO-based, by priority), GCRS–J2000 (bias), and TEME–J2000, the
//   inertial rotation with the matrix of TEME–ITRF–GCRS–J2000.
// Every other pair goes through ITRF (J2000 reaching ITRF through GCRS). J2000 is thus the
// frame bias applied to GCRS whichever frame a state comes from, so that states converted
// from TEME and from ITRF share one J2000 (the IAU 1976/1980 route of j2000::to_teme differs
// from it by tens of milliarcseconds). RIC is no frame of these transforms; RIC axes come
// from ric_rotation.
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
