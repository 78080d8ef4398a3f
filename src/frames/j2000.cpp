/*
 * Transforms J2000 states to and from TEME, GCRS and ITRF. TEME uses a fixed rotation from
 * j2000_to_teme_matrix at the TT date with zero nutation corrections. GCRS is the epoch-free frame
 * bias B or its transpose. ITRF chains the bias with the gcrs transforms: the bias comes first
 * going to ITRF and last coming back.
 */
#include "frames/j2000.hpp"

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "frames/epoch_values.hpp"
#include "frames/gcrs.hpp"
#include "frames/precession_nutation.hpp"

namespace tarvelo::frames::j2000 {

std::expected<StateRotation, FrameError> to_teme_rotation(const time::ModifiedJulianDate& epoch) {
    const auto tt = epoch.to_system(time::TimeSystem::TT);
    if (!tt) return std::unexpected(FrameError::earth_orientation("TT conversion failed: " + tt.error().message()));
    // Only TT is needed, so no finals table is read and no table lookup can fail on this path.
    return StateRotation::fixed(j2000_to_teme_matrix(float_mjd(*tt), NutationCorrections{}));
}

std::expected<FrameVectors, FrameError> to_teme(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                const std::optional<Vector3>& v) {
    const auto rotation = to_teme_rotation(epoch);
    if (!rotation) return std::unexpected(rotation.error());
    return apply(*rotation, r, v);
}

std::expected<FrameVectors, FrameError> from_teme(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                  const std::optional<Vector3>& v) {
    const auto rotation = to_teme_rotation(epoch);
    if (!rotation) return std::unexpected(rotation.error());
    // TEME to J2000 is the inverse of the same rotation.
    return apply(rotation->inverse(), r, v);
}

FrameVectors from_gcrs(const Vector3& r, const std::optional<Vector3>& v) {
    return apply(StateRotation::fixed(gcrs_to_j2000_bias()), r, v);
}

FrameVectors to_gcrs(const Vector3& r, const std::optional<Vector3>& v) {
    return apply(StateRotation::fixed(gcrs_to_j2000_bias().transpose()), r, v);
}

std::expected<FrameVectors, FrameError> to_itrf(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                const std::optional<Vector3>& v, PerformancePriority priority) {
    const FrameVectors gcrs = to_gcrs(r, v);
    // The bias step cannot fail, so only the GCRS leg's error can come back.
    return gcrs::to_itrf(epoch, gcrs.position, gcrs.velocity, priority);
}

std::expected<FrameVectors, FrameError> from_itrf(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                  const std::optional<Vector3>& v, PerformancePriority priority) {
    const auto gcrs = gcrs::from_itrf(epoch, r, v, priority);
    if (!gcrs) return std::unexpected(gcrs.error());
    // The bias is applied last, to the GCRS result, so an ITRF lookup error returns before it.
    return from_gcrs(gcrs->position, gcrs->velocity);
}

std::expected<FrameBatch, FrameError> to_itrf_batch(const time::ModifiedJulianDate& epoch, std::span<const Vector3> r,
                                                    OptionalVelocities v, PerformancePriority priority) {
    // The bias goes onto every input in one apply, before the single GCRS lookup.
    const FrameBatch gcrs = apply(StateRotation::fixed(gcrs_to_j2000_bias().transpose()), r, v);
    OptionalVelocities gv;
    // gv is a span into gcrs.velocities, which lives until the call returns. Left empty, it makes
    // the GCRS batch see no velocities.
    if (gcrs.velocities) gv = *gcrs.velocities;
    return gcrs::to_itrf_batch(epoch, gcrs.positions, gv, priority);
}

std::expected<FrameBatch, FrameError> from_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                      std::span<const Vector3> r, OptionalVelocities v,
                                                      PerformancePriority priority) {
    const auto gcrs = gcrs::from_itrf_batch(epoch, r, v, priority);
    if (!gcrs) return std::unexpected(gcrs.error());
    OptionalVelocities gv;
    // Same span pattern, this time over the vectors held by *gcrs.
    if (gcrs->velocities) gv = *gcrs->velocities;
    return apply(StateRotation::fixed(gcrs_to_j2000_bias()), gcrs->positions, gv);
}

}  // namespace tarvelo::frames::j2000
