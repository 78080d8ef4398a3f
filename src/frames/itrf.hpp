#pragma once
// ITRF to and from PEF: polar motion from finals.2000 at the epoch's UTC date, a pure rotation.
#include <expected>

#include "frames/frame_error.hpp"
#include "frames/frame_vectors.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::frames::itrf {

// ITRF to PEF (Wᵀ) at the epoch; failures "UTC conversion failed: {}" and "IERS Finals 2000A
// EOP lookup failed at MJD UTC {}: {}".
[[nodiscard]] std::expected<StateRotation, FrameError> to_pef_rotation(const time::ModifiedJulianDate& epoch);

[[nodiscard]] std::expected<FrameVectors, FrameError> to_pef(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                             const std::optional<Vector3>& v);
[[nodiscard]] std::expected<FrameVectors, FrameError> from_pef(const time::ModifiedJulianDate& epoch,
                                                               const Vector3& r, const std::optional<Vector3>& v);

}  // namespace tarvelo::frames::itrf
