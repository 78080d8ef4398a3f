#pragma once
// J2000 to and from TEME (IAU 1976 precession, IAU 1980 nutation, equation of the
// equinoxes) and to and from ITRF (frame bias, then GCRS).
#include <expected>

#include "common/performance_priority.hpp"
#include "frames/frame_error.hpp"
#include "frames/frame_vectors.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::frames::j2000 {

// J2000 to TEME at the TT date of the epoch; failure "TT conversion failed: {}".
// Notes: no finals.1980 nutation corrections. They are offsets of the celestial
// pole from the GCRS pole; added to a rotation that starts from J2000 they would
// count the frame bias a second time (about 0.6 m at GEO-like radii).
[[nodiscard]] std::expected<StateRotation, FrameError> to_teme_rotation(const time::ModifiedJulianDate& epoch);

[[nodiscard]] std::expected<FrameVectors, FrameError> to_teme(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                              const std::optional<Vector3>& v);
[[nodiscard]] std::expected<FrameVectors, FrameError> from_teme(const time::ModifiedJulianDate& epoch,
                                                                const Vector3& r, const std::optional<Vector3>& v);

// The frame bias: GCRS to J2000 (B) and J2000 to GCRS (Bᵀ); no epoch, never fails.
[[nodiscard]] FrameVectors from_gcrs(const Vector3& r, const std::optional<Vector3>& v);
[[nodiscard]] FrameVectors to_gcrs(const Vector3& r, const std::optional<Vector3>& v);

// Bᵀ, then GCRS to ITRF; and ITRF to GCRS followed by B. Messages as the GCRS transforms.
[[nodiscard]] std::expected<FrameVectors, FrameError> to_itrf(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                              const std::optional<Vector3>& v,
                                                              PerformancePriority priority);
[[nodiscard]] std::expected<FrameVectors, FrameError> from_itrf(const time::ModifiedJulianDate& epoch,
                                                                const Vector3& r, const std::optional<Vector3>& v,
                                                                PerformancePriority priority);

// Bᵀ on every input, then the GCRS batch; and the GCRS batch followed by B.
[[nodiscard]] std::expected<FrameBatch, FrameError> to_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                                  std::span<const Vector3> r, OptionalVelocities v,
                                                                  PerformancePriority priority);
[[nodiscard]] std::expected<FrameBatch, FrameError> from_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                                    std::span<const Vector3> r, OptionalVelocities v,
                                                                    PerformancePriority priority);

}  // namespace tarvelo::frames::j2000
