#pragma once
// GCRS to and from ITRF by the CIO-based rotation, with Earth-orientation values from
// finals.2000; GCRS to and from TEME through ITRF. Precision uses the IAU 2006/2000A series
// and, for velocities, the time derivative of the whole rotation; Balanced and Speed use the
// Fukushima-Williams angles with IAU 2000B and the ω × r term.
#include <expected>

#include "common/performance_priority.hpp"
#include "frames/celestial_terrestrial.hpp"
#include "frames/frame_error.hpp"
#include "frames/frame_vectors.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::frames::gcrs {

// The rotation model code of a priority: 0 for Precision, 2 otherwise.
[[nodiscard]] std::uint8_t model_of(PerformancePriority priority);

// The inputs of the rotation at an epoch (TT and UT1 dates, polar motion, dX, dY).
[[nodiscard]] std::expected<CelestialTerrestrialInputs, FrameError> gcrs_to_itrs_matrix(
    const time::ModifiedJulianDate& epoch);

// GCRS to ITRF at the epoch.
[[nodiscard]] std::expected<StateRotation, FrameError> to_itrf_rotation(const time::ModifiedJulianDate& epoch,
                                                                        PerformancePriority priority);
[[nodiscard]] StateRotation to_itrf_rotation(const CelestialTerrestrialInputs& inputs, PerformancePriority priority);

[[nodiscard]] std::expected<FrameVectors, FrameError> to_itrf(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                              const std::optional<Vector3>& v,
                                                              PerformancePriority priority);
[[nodiscard]] std::expected<FrameVectors, FrameError> from_itrf(const time::ModifiedJulianDate& epoch,
                                                                const Vector3& r, const std::optional<Vector3>& v,
                                                                PerformancePriority priority);
// TEME to GCRS through ITRF, both legs on the UT1 and polar motion of finals.1980 (see
// teme_celestial_values); the TEME leg's failures carry the time error's own text.
[[nodiscard]] std::expected<StateRotation, FrameError> from_teme_rotation(const time::ModifiedJulianDate& epoch,
                                                                          PerformancePriority priority);
[[nodiscard]] std::expected<FrameVectors, FrameError> to_teme(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                              const std::optional<Vector3>& v,
                                                              PerformancePriority priority);
[[nodiscard]] std::expected<FrameVectors, FrameError> from_teme(const time::ModifiedJulianDate& epoch,
                                                                const Vector3& r, const std::optional<Vector3>& v,
                                                                PerformancePriority priority);

// One lookup and one matrix for the whole batch, applied on the calling thread.
[[nodiscard]] std::expected<FrameBatch, FrameError> to_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                                  std::span<const Vector3> r, OptionalVelocities v,
                                                                  PerformancePriority priority);
[[nodiscard]] std::expected<FrameBatch, FrameError> from_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                                    std::span<const Vector3> r, OptionalVelocities v,
                                                                    PerformancePriority priority);

}  // namespace tarvelo::frames::gcrs
