/*
 * Builds GCRS to ITRF StateRotations from celestial_terrestrial_inputs and applies them, or their
 * inverses, to single states and batches. The inputs-based to_itrf_rotation picks the model:
 * Precision keeps the matrix with its rate, while other priorities pass only the matrix to
 * into_rotating_after. The TEME paths compose the TEME to ITRF rotation with the inverse of this
 * one. Each entry point does one lookup per call.
 */
#include "frames/gcrs.hpp"

#include "frames/epoch_values.hpp"
#include "frames/teme.hpp"

namespace tarvelo::frames::gcrs {

// Any priority other than Precision maps to 2; the code is the model argument of
// celestial_to_terrestrial.
std::uint8_t model_of(PerformancePriority priority) { return priority == PerformancePriority::Precision ? 0 : 2; }

std::expected<CelestialTerrestrialInputs, FrameError> gcrs_to_itrs_matrix(const time::ModifiedJulianDate& epoch) {
    // Returns the inputs unchanged, not a matrix.
    return celestial_terrestrial_inputs(epoch);
}

StateRotation to_itrf_rotation(const CelestialTerrestrialInputs& inputs, PerformancePriority priority) {
    const CelestialTerrestrial m = celestial_to_terrestrial(model_of(priority), inputs);
    // Precision carries the rotation's time derivative into the velocity map; otherwise only the
    // matrix is kept.
    if (priority == PerformancePriority::Precision) return {m.matrix, m.rate};
    return StateRotation::into_rotating_after(m.matrix);
}

std::expected<StateRotation, FrameError> to_itrf_rotation(const time::ModifiedJulianDate& epoch,
                                                          PerformancePriority priority) {
    const auto inputs = celestial_terrestrial_inputs(epoch);
    if (!inputs) return std::unexpected(inputs.error());
    return to_itrf_rotation(*inputs, priority);
}

std::expected<FrameVectors, FrameError> to_itrf(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                const std::optional<Vector3>& v, PerformancePriority priority) {
    const auto rotation = to_itrf_rotation(epoch, priority);
    if (!rotation) return std::unexpected(rotation.error());
    return apply(*rotation, r, v);
}

std::expected<FrameVectors, FrameError> from_itrf(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                  const std::optional<Vector3>& v, PerformancePriority priority) {
    const auto rotation = to_itrf_rotation(epoch, priority);
    if (!rotation) return std::unexpected(rotation.error());
    // ITRF to GCRS is the inverse of the same rotation, so both directions read the same inputs.
    return apply(rotation->inverse(), r, v);
}

std::expected<StateRotation, FrameError> from_teme_rotation(const time::ModifiedJulianDate& epoch,
                                                            PerformancePriority priority) {
    const auto values = teme_celestial_values(epoch);
    if (!values) return std::unexpected(values.error());
    const Finals1980EpochValues& e = values->teme;
    // Composed as TEME to ITRF, then the inverse of GCRS to ITRF, giving TEME to GCRS. The
    // celestial inputs already hold e's UT1 and polar motion, so both legs share them.
    return teme::to_itrf_rotation(e.mjd_ut1, e.xp, e.yp).then(to_itrf_rotation(values->celestial, priority).inverse());
}

std::expected<FrameVectors, FrameError> to_teme(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                const std::optional<Vector3>& v, PerformancePriority priority) {
    const auto rotation = from_teme_rotation(epoch, priority);
    if (!rotation) return std::unexpected(rotation.error());
    // GCRS to TEME is the inverse of the TEME to GCRS rotation.
    return apply(rotation->inverse(), r, v);
}

std::expected<FrameVectors, FrameError> from_teme(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                  const std::optional<Vector3>& v, PerformancePriority priority) {
    const auto rotation = from_teme_rotation(epoch, priority);
    if (!rotation) return std::unexpected(rotation.error());
    return apply(*rotation, r, v);
}

std::expected<FrameBatch, FrameError> to_itrf_batch(const time::ModifiedJulianDate& epoch, std::span<const Vector3> r,
                                                    OptionalVelocities v, PerformancePriority priority) {
    // One lookup serves every vector of the batch.
    const auto rotation = to_itrf_rotation(epoch, priority);
    if (!rotation) return std::unexpected(rotation.error());
    return apply(*rotation, r, v);
}

std::expected<FrameBatch, FrameError> from_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                      std::span<const Vector3> r, OptionalVelocities v,
                                                      PerformancePriority priority) {
    const auto rotation = to_itrf_rotation(epoch, priority);
    if (!rotation) return std::unexpected(rotation.error());
    return apply(rotation->inverse(), r, v);
}

}  // namespace tarvelo::frames::gcrs
