/*
 * Builds TEME-to-PEF and TEME-to-ITRF StateRotations with into_rotating, so the velocity loses ω ×
 * r in TEME axes, and applies them to single vectors or batches. The inverses add ω × r back. The
 * UTC entry points first look up UT1 and polar motion through finals1980_epoch_values and return
 * its EopError on failure.
 */
#include "frames/teme.hpp"

#include "frames/earth_orientation.hpp"
#include "frames/epoch_values.hpp"

namespace tarvelo::frames::teme {
namespace {

FrameVectors to_itrf_with(const Finals1980EpochValues& e, const Vector3& r, const std::optional<Vector3>& v) {
    const FrameVectors p = to_pef(r, v, e.mjd_ut1);
    // Polar motion is a fixed rotation with no rate, applied after the PEF step. This gives W·R(v
    // − ω × r), the same velocity as the fused to_itrf_rotation.
    return apply(StateRotation::fixed(pef_to_itrf_matrix(e.xp, e.yp)), p.position, p.velocity);
}

}  // namespace

StateRotation to_pef_rotation(double mjd_ut1) { return StateRotation::into_rotating(teme_to_pef_matrix(mjd_ut1)); }

StateRotation to_itrf_rotation(double mjd_ut1, double xp, double yp) {
    return StateRotation::into_rotating(teme_to_itrf_matrix(mjd_ut1, xp, yp));
}

FrameVectors to_pef(const Vector3& r, const std::optional<Vector3>& v, double mjd_ut1) {
    return apply(to_pef_rotation(mjd_ut1), r, v);
}

FrameVectors from_pef(const Vector3& r, const std::optional<Vector3>& v, double mjd_ut1) {
    // Inverting R with rate −R[ω×] gives rate [ω×]Rᵀ, so v = Rᵀv′ + ω × (Rᵀr′), with ω × r added
    // in TEME.
    return apply(to_pef_rotation(mjd_ut1).inverse(), r, v);
}

std::expected<FrameVectors, eop::EopError> to_itrf(const Vector3& r, const std::optional<Vector3>& v, double mjd_utc) {
    const auto e = finals1980_epoch_values(mjd_utc);
    if (!e) return std::unexpected(e.error());
    return to_itrf_with(*e, r, v);
}

std::expected<FrameVectors, eop::EopError> to_itrf_cached(const Vector3& r, const std::optional<Vector3>& v,
                                                          eop::FinalsCache& cache, double mjd_utc) {
    // Same as to_itrf, except that the finals.1980 values come through the caller's cache.
    const auto e = finals1980_epoch_values(mjd_utc, cache);
    if (!e) return std::unexpected(e.error());
    return to_itrf_with(*e, r, v);
}

std::expected<FrameVectors, eop::EopError> from_itrf(const Vector3& r, const std::optional<Vector3>& v,
                                                     double mjd_utc) {
    const auto e = finals1980_epoch_values(mjd_utc);
    if (!e) return std::unexpected(e.error());
    // Wᵀ undoes polar motion with no rate term; pef::to_teme then adds ω × r back.
    const FrameVectors p = apply(StateRotation::fixed(pef_to_itrf_matrix(e->xp, e->yp).transpose()), r, v);
    return pef::to_teme(p.position, p.velocity, e->mjd_ut1);
}

std::expected<std::pair<Matrix3, Matrix3>, eop::EopError> teme_to_itrf_rotation(double mjd_utc) {
    const auto e = finals1980_epoch_values(mjd_utc);
    if (!e) return std::unexpected(e.error());
    // W comes first in the pair and R second, so a caller forms W·R·r.
    return std::pair{pef_to_itrf_matrix(e->xp, e->yp), teme_to_pef_matrix(e->mjd_ut1)};
}

FrameBatch to_pef_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1) {
    return apply(to_pef_rotation(mjd_ut1), r, v);
}

FrameBatch from_pef_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1) {
    return apply(to_pef_rotation(mjd_ut1).inverse(), r, v);
}

FrameBatch to_itrf_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1, double xp, double yp) {
    // Uses the fused W·Rz(GMST82) rotation. The caller supplies UT1 and polar motion, so no lookup
    // can fail here.
    return apply(to_itrf_rotation(mjd_ut1, xp, yp), r, v);
}

FrameBatch from_itrf_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1, double xp, double yp) {
    return apply(to_itrf_rotation(mjd_ut1, xp, yp).inverse(), r, v);
}

}  // namespace tarvelo::frames::teme

namespace tarvelo::frames::pef {
FrameVectors to_teme(const Vector3& r, const std::optional<Vector3>& v, double mjd_ut1) {
    return teme::from_pef(r, v, mjd_ut1);
}
}  // namespace tarvelo::frames::pef
