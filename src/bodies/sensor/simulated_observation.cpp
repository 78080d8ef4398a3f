/*
 * Synthesises one noisy topocentric observation. Geometric right ascension, declination, range and
 * their rates come from the relative position and velocity, and light_time_corrected_state then
 * adjusts them. TDOA and FDOA sensors are refused. Gaussian noise is drawn from a SplitMix64
 * stream whose seed hashes the caller's seed, the epoch and both ids, so the same inputs reproduce
 * the same draws. The epoch must equal the observer's, and the observer is converted into the
 * requested frame to become the observation's origin.
 */
#include "bodies/sensor/simulated_observation.hpp"

#include <cmath>
#include <fmt/format.h>
#include <optional>

#include "bodies/sensor/light_time.hpp"
#include "common/constants.hpp"
#include "common/fnv1a.hpp"
#include "math/split_mix64.hpp"

namespace tarvelo::bodies {
namespace {

constexpr std::uint64_t seed_basis = 0x52192d002e96eaf1ULL;

// Right ascension comes from atan2(y, x) and declination from atan2(z, horizontal distance), so
// declination lies within [-pi/2, pi/2]. Example: dr = (1, 0, 0) and dv = (0, 1, 0) give range 1,
// right ascension 0, declination 0, range rate 0, right-ascension rate 1 and declination rate 0.
elements::TopocentricElements geometric_elements(const elements::CartesianState& observer,
                                                 const elements::CartesianState& target) {
    const elements::CartesianVector dr = target.position - observer.position;
    const double h2 = dr.x * dr.x + dr.y * dr.y;
    const double q2 = h2 + dr.z * dr.z;
    const double h = std::sqrt(h2);
    elements::TopocentricElements el;
    el.range = std::sqrt(q2);
    el.right_ascension = std::atan2(dr.y, dr.x);
    el.declination = std::atan2(dr.z, h);
    // Rates need both velocities. Angle rates are also skipped when the horizontal or total
    // distance squared is at most 1e-9, near the pole where those rates are singular.
    if (observer.velocity && target.velocity) {
        const elements::CartesianVector dv = *target.velocity - *observer.velocity;
        el.range_rate = dr.dot(dv) / *el.range;
        if (h2 > 1e-9) el.right_ascension_rate = (dr.x * dv.y - dr.y * dv.x) / h2;
        if (q2 > 1e-9 && h > 1e-9) el.declination_rate = (dv.z * h2 - dr.z * (dr.x * dv.x + dr.y * dv.y)) / (h * q2);
    }
    return el;
}

ObservationError missing(const Sensor& sensor, const char* element) {
    return ObservationError(fmt::format(
        "sensor '{}' declares noise for '{}', but the truth geometry has no {} (e.g. a rate against a "
        "velocity-free or pole-singular target state)",
        sensor.id, element, element));
}

}  // namespace

std::uint64_t simulated_observation_seed(std::uint64_t seed, const time::ModifiedJulianDate& epoch,
                                         std::string_view sensor_id, std::string_view target_id) {
    // Fixed chaining order: basis, seed, days, nanoseconds, sensor id hash, then target id hash.
    // Changing the order or adding a word changes every noise draw for existing seeds.
    std::uint64_t s = fnv1a::add_word(seed_basis, seed);
    s = fnv1a::add_word(s, static_cast<std::uint64_t>(epoch.days));
    s = fnv1a::add_word(s, static_cast<std::uint64_t>(epoch.nanoseconds));
    s = fnv1a::add_word(s, fnv1a::of_text(sensor_id));
    return fnv1a::add_word(s, fnv1a::of_text(target_id));
}

std::expected<Observation, ObservationError> simulate_observation(const Sensor& sensor,
                                                                  const elements::CartesianState& observer,
                                                                  const elements::CartesianState& target,
                                                                  const time::ModifiedJulianDate& epoch,
                                                                  frames::ReferenceFrame frame, std::uint64_t seed,
                                                                  std::string_view target_id) {
    // Light-time correction runs first, so its failure is reported ahead of a refused TDOA or FDOA
    // sensor.
    auto corrected = light_time_corrected_state(geometric_elements(observer, target), observer, target);
    if (!corrected) return std::unexpected(corrected.error());
    // Refused before any noise is drawn, so a TDOA or FDOA sensor never consumes the stream.
    for (const auto& [noise, kind, upper] :
         {std::tuple{&sensor.tdoa_noise, "tdoa_noise", "TDOA"}, std::tuple{&sensor.fdoa_noise, "fdoa_noise", "FDOA"}})
        if (noise->has_value())
            return std::unexpected(ObservationError(fmt::format(
                "sensor '{}' declares {}, but {} synthesis is out of scope for simulated observations", sensor.id,
                kind, upper)));

    elements::TopocentricElements el = *corrected;
    math::SplitMix64 stream{simulated_observation_seed(seed, epoch, sensor.id, target_id)};
    // Right-ascension noise is divided by |cos declination|, floored at 1e-6, so its on-sky size
    // matches sigma. Example: declination 60 degrees gives m = 0.5, doubling the right-ascension
    // perturbation. Without a declination, m is 1.
    const double m = el.declination ? std::max(std::abs(std::cos(*el.declination)), 1e-6) : 1.0;
    const auto add_pair = [&](const std::optional<double>& sigma, std::optional<double>& first, const char* first_name,
                              std::optional<double>& second,
                              const char* second_name) -> std::optional<ObservationError> {
        if (!sigma) return std::nullopt;
        // Both elements are checked before any draw, so a missing element returns an error without
        // consuming random numbers.
        if (!first) return missing(sensor, first_name);
        if (!second) return missing(sensor, second_name);
        *first += *sigma * stream.normal() / m;
        *second += *sigma * stream.normal();
        return std::nullopt;
    };
    const auto add_one = [&](const std::optional<double>& sigma, std::optional<double>& value,
                             const char* name) -> std::optional<ObservationError> {
        if (!sigma) return std::nullopt;
        if (!value) return missing(sensor, name);
        *value += *sigma * stream.normal();
        return std::nullopt;
    };
    // The call order fixes which normal draw lands on which element. Reordering these calls
    // changes the output for the same seed.
    if (auto e = add_pair(sensor.angular_noise, el.right_ascension, "right_ascension", el.declination, "declination"))
        return std::unexpected(*e);
    if (auto e = add_pair(sensor.angular_rate_noise, el.right_ascension_rate, "right_ascension_rate",
                          el.declination_rate, "declination_rate"))
        return std::unexpected(*e);
    if (auto e = add_one(sensor.range_noise, el.range, "range")) return std::unexpected(*e);
    if (auto e = add_one(sensor.range_rate_noise, el.range_rate, "range_rate")) return std::unexpected(*e);

    // The check runs after the noise is added but before the frame conversion. The epoch must
    // equal the observer's epoch exactly.
    if (epoch != observer.epoch)
        return std::unexpected(ObservationError("simulated observation epoch must match the observer state's epoch"));
    // The observer is converted into the requested frame and moved into the result as its origin
    // state.
    auto origin = observer.to_reference_frame(frame, PerformancePriority::Balanced);
    if (!origin) return std::unexpected(ObservationError(origin.error().message()));
    return Observation::make(sensor, elements::TopocentricState{epoch, el, frame, std::move(*origin)});
}

}  // namespace tarvelo::bodies
