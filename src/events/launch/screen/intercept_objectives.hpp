#pragma once
// The two per-target objectives of the launch screen: the cheapest two-body Lambert arc that
// reaches a target's crossing within a horizon, from the pad (direct ascent, the powered ascent
// taken as an impulse) or from an injection state (co-orbital chase). Both are optimistic: no
// drag, every Δv counted fully. μ = 398600.4418 km³/s²; Lambert solves take at most 100
// iterations, prograde first, then retrograde.
#include <cstdint>
#include <optional>

#include "bodies/satellite/satellite.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::events {

// The most crossing samples one objective sweeps per target. Sample counts follow caller values
// (a horizon over a step, revolutions times samples per revolution), so a configuration above it
// is refused before any loop.
inline constexpr std::uint64_t max_screen_samples = 1'000'000;

struct InterceptCandidate {
    double min_delta_v = 0.0;        // km/s
    double time_to_intercept = 0.0;  // s after liftoff
    elements::CartesianVector intercept_velocity;  // km/s, TEME: the Lambert arrival velocity
    time::ModifiedJulianDate intercept_epoch;
};

// The direct-ascent crossing count floor(max_time_of_flight / crossing_step), saturating.
[[nodiscard]] std::uint64_t direct_ascent_sample_count(double max_time_of_flight, double crossing_step) noexcept;
// max_revs x samples_per_revolution, saturating.
[[nodiscard]] std::uint64_t co_orbital_sample_count(std::uint64_t max_revs,
                                                    std::uint64_t samples_per_revolution) noexcept;

// A target's TEME state: from its cached ephemeris when that covers the epoch (read-only),
// otherwise from a private uncached copy made on first need and propagated forward through the
// epochs of one objective call.
class TargetSampler {
public:
    explicit TargetSampler(const bodies::Satellite& target) : target_(target) {}
    [[nodiscard]] std::optional<elements::CartesianState> state_at(const time::ModifiedJulianDate& epoch);

private:
    const bodies::Satellite& target_;
    std::optional<bodies::Satellite> copy_;
};

// Whether a ballistic two-body arc from the pad stays above the Earth's surface (the WGS-84
// ellipsoid) until it reaches its target. A Lambert arc is only a conic through two points: from
// a pad on the ground the cheapest one often dives through the Earth and climbs out on the far
// side, which no interceptor can fly.
// The arc leaves `departure` with `departure_velocity` and sweeps less than one revolution to
// `arrival` under the two-body gravity `mu` (km, km/s, km^3/s^2, an Earth-centred frame whose z
// axis is the Earth's pole: TEME or ITRF). It clears the ground when no point of it lies more
// than a metre below the ellipsoid or below the departure point's own height, whichever is lower
// (so a pad below the ellipsoid may still climb away).
[[nodiscard]] bool arc_stays_above_ground(const elements::CartesianVector& departure,
                                          const elements::CartesianVector& departure_velocity,
                                          const elements::CartesianVector& arrival, double mu);

struct DirectAscentSearch {
    std::optional<InterceptCandidate> best;
    bool arcs_through_ground = false;  // some solved arc was refused for passing below the ground
};

// The cheapest crossing on the grid k * crossing_step (k = 1 ... n, n from
// direct_ascent_sample_count) from the pad state (TEME at the launch epoch) through a Lambert arc
// that stays above the ground; none when no such arc solves or the energy bound already exceeds
// `budget`. The earliest crossing wins ties. Arcs of more than one revolution are never tried:
// from the ground they pass a periapsis below it.
[[nodiscard]] DirectAscentSearch direct_ascent_search(const elements::CartesianVector& pad_position,
                                                      const elements::CartesianVector& pad_velocity,
                                                      const time::ModifiedJulianDate& launch_epoch,
                                                      const bodies::Satellite& target, double max_time_of_flight,
                                                      double crossing_step, double budget);

// The best crossing of direct_ascent_search.
[[nodiscard]] std::optional<InterceptCandidate> direct_ascent_min_delta_v(
    const elements::CartesianVector& pad_position, const elements::CartesianVector& pad_velocity,
    const time::ModifiedJulianDate& launch_epoch, const bodies::Satellite& target, double max_time_of_flight,
    double crossing_step, double budget);

// The cheapest chase from the injection state (TEME, after liftoff) over `max_revs` target
// revolutions of `samples_per_revolution` samples each, within the horizon left after injection.
[[nodiscard]] std::optional<InterceptCandidate> co_orbital_min_delta_v(
    const elements::CartesianState& injection, const time::ModifiedJulianDate& launch_epoch,
    const bodies::Satellite& target, std::uint64_t max_revs, std::uint64_t samples_per_revolution,
    double max_time_of_flight, double budget);

}  // namespace tarvelo::events
