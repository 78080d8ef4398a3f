/*
 * Builds a divert reachable set. The ascent state at the divert time is found by a binary search
 * over the profile samples and a linear blend between neighbours. The active stage's remaining
 * delta-v comes from the rocket equation. The nominal and a seeded cloud of impulsive diverts are
 * then flown to the query epoch on two-body orbits. Particles are split into contiguous chunks
 * that run in parallel and are joined back in chunk order, so samples keep direction order and the
 * first failing chunk in that order supplies the error.
 */
#include "events/launch/launch_reachable_set/launch_reachable_set.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "math/split_mix64.hpp"
#include "parallel/pool.hpp"
#include "propagation/two_body.hpp"
#include "propagation/two_body_surface.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::events {
namespace {

using DivertKind = DivertError::Kind;
using Vec3 = std::array<double, 3>;

// Iteration cap handed to the two-body solver for every particle and the nominal.
constexpr std::uint64_t DIVERT_MAX_ITERATIONS = 200;
constexpr double SPEED_FLOOR = 1e-6;  // km/s
// A normal triple shorter than this cannot be normalised reliably and is dropped.
constexpr double DIVERT_DEGENERATE = 1e-12;

Vec3 array_of(const elements::CartesianVector& v) { return {v.x, v.y, v.z}; }

// The two-body flight of (r, v) over dt, stamped `epoch` in TEME. A flight that meets the Earth's
// surface on the way has no state at the epoch: it is flagged by a not-a-number position and no
// velocity, which the extent and the columns skip.
std::expected<elements::CartesianState, DivertError> propagate(const Vec3& r, const Vec3& v, double dt,
                                                               const time::ModifiedJulianDate& epoch) {
    auto moved = propagation::propagate_two_body(r, v, dt, constants::WGS84_MU, DIVERT_MAX_ITERATIONS);
    if (!moved) return std::unexpected(DivertError{DivertKind::Propagation, 0.0, moved.error()});
    const auto& p = moved->position;
    const auto& w = moved->velocity;
    // The surface test is given the start state, the end position and dt, so a flight that dips
    // below the ellipsoid and comes back out is still flagged.
    if (propagation::two_body_arc_meets_surface(r, v, p, dt, constants::WGS84_MU)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return elements::CartesianState{epoch, {nan, nan, nan}, std::nullopt, std::nullopt,
                                        frames::ReferenceFrame::TEME};
    }
    return elements::CartesianState{epoch, {p[0], p[1], p[2]}, elements::CartesianVector{w[0], w[1], w[2]},
                                    std::nullopt, frames::ReferenceFrame::TEME};
}

// Direction 0 is the axis; then `count - 1` normal triples, each kept inside the cone.
std::vector<Vec3> directions(const Vec3& axis, double half_angle, std::size_t count, std::uint64_t seed) {
    std::vector<Vec3> out;
    out.reserve(count);
    out.push_back(axis);
    math::SplitMix64 rng{seed};
    const double min_cos = std::cos(half_angle);
    // Three normals, normalised, give a uniform direction. Draws outside the cone are dropped and
    // not redrawn, so fewer than `count` directions may come back. With half-angle 0.1 rad, about
    // (1 - cos 0.1) / 2 ≈ 0.25% of draws survive. At pi, min_cos is -1 and every draw that is not
    // degenerate is kept.
    for (std::size_t k = 1; k < count; ++k) {
        const double x = rng.normal(), y = rng.normal(), z = rng.normal();
        const double n = std::sqrt(x * x + y * y + z * z);
        if (n < DIVERT_DEGENERATE) continue;
        const Vec3 u{x / n, y / n, z / n};
        if (u[0] * axis[0] + u[1] * axis[1] + u[2] * axis[2] >= min_cos) out.push_back(u);
    }
    return out;
}

}  // namespace

std::string DivertError::message() const {
    const std::string v = text::plain(value);
    switch (kind) {
        case Kind::BeforeLiftoff: return "divert time is " + v + " s before liftoff";
        case Kind::AfterInjection: return "divert time is " + v + " s after injection";
        case Kind::InvalidConfig:
            return "invalid divert configuration: steering-cone half-angle " + v +
                   " rad must be finite and within [0, pi]";
        case Kind::SpeedTooSmall: return "speed " + v + " km/s is too small to define a steering-cone axis";
        case Kind::Propagation: return "two-body propagation of a divert particle failed: " + detail;
        case Kind::EpochDifference: return "divert epochs cannot be differenced: " + detail;
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

std::size_t LaunchReachableSet::cloud_size(PerformancePriority priority) noexcept {
    switch (priority) {
        case PerformancePriority::Precision: return 1024;
        case PerformancePriority::Balanced: return 256;
        case PerformancePriority::Speed: return 64;
    }
    // Reached only for a priority value outside the enumerators.
    return 256;
}

std::expected<LaunchReachableSet, DivertError> LaunchReachableSet::divert(const AscentProfile& profile,
                                                                          const LaunchVehicle& vehicle,
                                                                          const time::ModifiedJulianDate& t,
                                                                          const DivertConfig& config) {
    // An absent angle means the full sphere and skips validation. The negated test also rejects
    // NaN.
    double half_angle = std::numbers::pi;
    if (config.max_divert_angle) {
        half_angle = *config.max_divert_angle;
        if (!(std::isfinite(half_angle) && half_angle >= 0.0 && half_angle <= std::numbers::pi))
            return std::unexpected(DivertError{DivertKind::InvalidConfig, half_angle});
    }
    const auto& states = profile.states;
    // `front()` needs at least one sample, and liftoff is the first sample's epoch.
    const time::ModifiedJulianDate& liftoff = states.front().epoch;
    auto s = eop::elapsed_seconds(t, liftoff);
    if (!s) return std::unexpected(DivertError{DivertKind::EpochDifference, 0.0, s.error().message()});
    if (*s < 0.0) return std::unexpected(DivertError{DivertKind::BeforeLiftoff, -*s});
    // Samples share the liftoff's time system, so their differences need no table.
    const auto elapsed = [&](std::size_t i) { return states[i].epoch.sub(liftoff)->in_seconds(); };
    const double injection = elapsed(states.size() - 1);
    if (*s > injection) return std::unexpected(DivertError{DivertKind::AfterInjection, *s - injection});

    // The loop keeps elapsed(lo) <= s, while hi is either one past the end or has elapsed(hi) > s.
    // Example: elapsed {0, 10, 20} and s = 15 gives mid 1 and lo = 1, then mid 2 and hi = 2, so i
    // = 1.
    std::size_t lo = 0, hi = states.size();  // last sample with elapsed <= s
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (elapsed(mid) <= *s ? lo : hi) = mid;
    }
    const std::size_t i = lo;
    Vec3 r = array_of(states[i].position), v = array_of(*states[i].velocity);
    // At the last sample (s equal to injection), or when two samples share an epoch, sample i is
    // used unblended. In the example, f = (15 - 10) / 10 = 0.5.
    if (i + 1 < states.size()) {
        const double si = elapsed(i), sj = elapsed(i + 1);
        if (sj > si) {
            const double f = std::clamp((*s - si) / (sj - si), 0.0, 1.0);
            const Vec3 rj = array_of(states[i + 1].position), vj = array_of(*states[i + 1].velocity);
            for (int k = 0; k < 3; ++k) {
                r[k] += f * (rj[k] - r[k]);
                v[k] += f * (vj[k] - v[k]);
            }
        }
    }

    const auto& seps = profile.separation_indices;
    // Counting the separations at or before sample i gives the index of the active stage. Once
    // every stage has separated, d is past the end and the budget stays zero.
    const std::size_t d = static_cast<std::size_t>(std::count_if(seps.begin(), seps.end(), [&](std::size_t x) { return x <= i; }));
    double budget = 0.0;
    if (d < vehicle.stages.size()) {
        const LaunchStage& stage = vehicle.stages[d];
        const double carried = vehicle.mass_above(d);
        const double full = carried + stage.dry_mass + stage.propellant_mass();
        // A NaN mass is read as a fully fuelled stack, and any other mass is capped at full.
        // Example: a 3 km/s exhaust and m = 2 × dry give 3 ln 2 ≈ 2.08 km/s.
        const double m = std::isnan(profile.masses[i]) ? full : std::min(profile.masses[i], full);
        const double dry = stage.dry_mass + carried;
        if (dry < m) budget = stage.exhaust_velocity() * std::log(m / dry);
    }

    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The full sphere needs no axis, so near-zero speed fails only for a cone. The +z fallback
    // serves the sphere case alone.
    if (half_angle < std::numbers::pi && speed < SPEED_FLOOR) return std::unexpected(DivertError{DivertKind::SpeedTooSmall, speed});
    const Vec3 axis = speed > SPEED_FLOOR ? Vec3{v[0] / speed, v[1] / speed, v[2] / speed} : Vec3{0.0, 0.0, 1.0};

    auto dt = eop::elapsed_seconds(config.query_epoch, t);
    if (!dt) return std::unexpected(DivertError{DivertKind::EpochDifference, 0.0, dt.error().message()});
    auto nominal = propagate(r, v, *dt, config.query_epoch);
    if (!nominal) return std::unexpected(nominal.error());

    const std::vector<Vec3> dirs = directions(axis, half_angle, cloud_size(config.priority), config.seed);
    // Example: 256 directions and 6 workers give chunk = ceil(256/6) = 43 and chunks =
    // ceil(256/43) = 6. The last chunk holds 41.
    const std::size_t workers = std::max<std::size_t>(1, parallel::get_thread_count());
    const std::size_t chunk = std::max<std::size_t>(1, (dirs.size() + workers - 1) / workers);
    const std::size_t chunks = (dirs.size() + chunk - 1) / chunk;
    using Chunk = std::expected<std::vector<DivertSample>, DivertError>;
    auto parts = parallel::parallel_map<Chunk>(chunks, [&](std::size_t c) -> Chunk {
        std::vector<DivertSample> out;
        for (std::size_t k = c * chunk; k < std::min(dirs.size(), (c + 1) * chunk); ++k) {
            // Every impulse has exactly the budget's length. A zero budget makes every particle
            // repeat the nominal flight.
            const Vec3 dv{budget * dirs[k][0], budget * dirs[k][1], budget * dirs[k][2]};
            auto state = propagate(r, {v[0] + dv[0], v[1] + dv[1], v[2] + dv[2]}, *dt, config.query_epoch);
            if (!state) return std::unexpected(state.error());
            out.push_back({{dv[0], dv[1], dv[2]}, std::move(*state)});
        }
        return out;
    });
    LaunchReachableSet result{config.query_epoch, {}, std::move(*nominal), budget};
    result.samples.reserve(dirs.size());
    // Chunks are checked in index order, so a later chunk's error is never reported ahead of an
    // earlier one.
    for (auto& part : parts) {
        if (!part) return std::unexpected(part.error());
        for (auto& sample : *part) result.samples.push_back(std::move(sample));
    }
    return result;
}

}  // namespace tarvelo::events
