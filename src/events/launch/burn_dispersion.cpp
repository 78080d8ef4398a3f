/*
 * Draws seeded execution errors for a planned burn and applies them to separations. create checks
 * the three sigmas before a dispersion can exist. sample derives a private random stream from the
 * seed, the planned epoch and a label, draws four standard normals in a fixed order, and uses them
 * to scale the magnitude, tilt the direction and shift the epoch. separate_with_dispersion wraps a
 * separation impulse as a TEME manoeuvre, passes it through sample with the parent's id as label,
 * and rebuilds the impulse from the dispersed direction and magnitude before calling separate.
 */
#include "events/launch/burn_dispersion.hpp"

#include <cmath>

#include <Eigen/Geometry>
#include <fmt/format.h>

#include "common/fnv1a.hpp"
#include "events/probability_of_collision/monte_carlo_sampling.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {
namespace {

// FNV-1a 64 of the seed, the epoch's day and nanosecond counts and the label's own FNV-1a 64.
std::uint64_t stream_seed(std::uint64_t seed, const time::ModifiedJulianDate& epoch, std::string_view label) {
    // Folding the label to one word first means every stream mixes exactly four words in a fixed
    // order, and a change in any one of them gives a different stream.
    const std::uint64_t label_hash = fnv1a::of_text(label);
    std::uint64_t state = 0x2fe01518e5bb5ebaULL;
    for (const std::uint64_t word : {seed, static_cast<std::uint64_t>(epoch.days),
                                     static_cast<std::uint64_t>(epoch.nanoseconds), label_hash})
        state = fnv1a::add_word(state, word);
    return state;
}

}  // namespace

std::expected<BurnDispersion, std::string> BurnDispersion::create(double magnitude_sigma, double pointing_sigma,
                                                                  double timing_sigma, std::uint64_t seed) {
    // Each value travels with its name so the error can say which sigma failed; the loop stops at
    // the first bad one, in the order magnitude, pointing, timing.
    const std::pair<const char*, double> sigmas[] = {
        {"magnitude_sigma", magnitude_sigma}, {"pointing_sigma", pointing_sigma}, {"timing_sigma", timing_sigma}};
    // isfinite rejects NaN and both infinities; zero passes, because a zero sigma simply turns
    // that error off.
    for (const auto& [name, value] : sigmas)
        if (!std::isfinite(value) || value < 0.0) return std::unexpected(fmt::format("{} must be finite and non-negative", name));
    return BurnDispersion{magnitude_sigma, pointing_sigma, timing_sigma, seed};
}

bodies::Maneuver BurnDispersion::sample(const bodies::Maneuver& burn, std::string_view label,
                                        const std::optional<BurnDispersion>& dispersion) {
    // With no dispersion, or with all three sigmas zero, the burn comes back unchanged and no
    // draws are made.
    if (!dispersion || (dispersion->magnitude_sigma == 0.0 && dispersion->pointing_sigma == 0.0 &&
                        dispersion->timing_sigma == 0.0))
        return burn;
    // The stream depends only on the seed, the planned epoch and the label, so the same burn
    // redraws the same errors on every run.
    SplitMix64 draws{stream_seed(dispersion->seed, burn.epoch, label)};
    // All four normals are drawn in this order even when some sigmas are zero, so switching one
    // error on or off leaves the draws of the others unchanged.
    const double z1 = draws.normal(), z2 = draws.normal(), z3 = draws.normal(), z4 = draws.normal();

    bodies::Maneuver out = burn;
    // Magnitude is scaled by 1 + sigma z1 and floored at 1e-12, so a large negative draw cannot
    // zero or reverse the burn; e.g. sigma 0.01 and z1 = -2 give 0.98 x the planned magnitude.
    out.magnitude = std::max(1.0 + dispersion->magnitude_sigma * z1, 1e-12) * burn.magnitude;
    const Eigen::Vector3d u = Eigen::Vector3d(burn.direction[0], burn.direction[1], burn.direction[2]).normalized();
    // Use X as the helper axis unless u lies close to it (|x| >= 0.9), then use Y, so the cross
    // product below never comes near zero.
    const Eigen::Vector3d axis = std::abs(u.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
    const Eigen::Vector3d e1 = u.cross(axis).normalized();
    // e1 and e2 are unit vectors perpendicular to u and to each other, and together they span the
    // transverse plane.
    const Eigen::Vector3d e2 = u.cross(e1).normalized();
    // Small-angle tilt: adding sigma z along each transverse axis turns u by about sigma z radians
    // per axis before renormalising; e.g. sigma 0.001, z2 = 1, z3 = 0 tilt it about 1 mrad toward
    // e1.
    const Eigen::Vector3d d =
        (u + dispersion->pointing_sigma * z2 * e1 + dispersion->pointing_sigma * z3 * e2).normalized();
    out.direction = {d.x(), d.y(), d.z()};
    // The epoch moves by sigma z4 seconds; a negative draw makes the burn early.
    out.epoch = burn.epoch.add_span(time::TimeSpan::from_seconds(dispersion->timing_sigma * z4));
    return out;
}

std::expected<bodies::SeparationEvent, propagation::PropagationError> separate_with_dispersion(
    bodies::Satellite& parent, time::ModifiedJulianDate epoch, const std::array<double, 3>& delta_v,
    const std::string& child_id, double child_mass, const std::optional<BurnDispersion>& dispersion) {
    std::array<double, 3> impulse = delta_v;
    // Squared norm. Only an exactly zero impulse skips the dispersion, and in that case the epoch
    // is also left as given.
    const double q = delta_v[0] * delta_v[0] + delta_v[1] * delta_v[1] + delta_v[2] * delta_v[2];
    if (q != 0.0) {
        const bodies::Maneuver planned{impulse, std::sqrt(q), epoch, frames::ReferenceFrame::TEME};
        const auto burn = BurnDispersion::sample(planned, parent.id, dispersion);
        const auto& d = burn.direction;
        // Renormalising the dispersed direction and scaling it by the dispersed magnitude gives an
        // impulse that carries both the pointing error and the magnitude error.
        const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 3; ++i) impulse[i] = d[i] / norm * burn.magnitude;
        // The timing error moves the separation itself, not only the impulse.
        epoch = burn.epoch;
    }
    return bodies::separate(parent, epoch, impulse, child_id, child_mass);
}

}  // namespace tarvelo::events
