/*
 * Simulates sensor observations of a target from either a hosting satellite or a ground station by
 * reducing both observer kinds to one ObserverAt callable, which yields the observer's state at an
 * epoch and frame. The public entry points look the sensor up by id, then pass it with that
 * callable to one(), which propagates the target to a single epoch, or to visible(), which reads
 * the target from its cached ephemeris at each epoch in TEME and keeps only the epochs that pass
 * the sensor constraints. Both paths end in simulate(), which calls simulate_observation and then
 * removes the channels for which the sensor has no noise figure.
 */
#include "bodies/satellite/simulated_observations.hpp"

#include <functional>

#include <fmt/format.h>

#include "bodies/sensor/simulated_observation.hpp"
#include "bodies/sensor/visibility.hpp"

namespace tarvelo::bodies {
namespace {

using ObserverAt = std::function<std::expected<CartesianState, std::string>(const ModifiedJulianDate&,
                                                                             frames::ReferenceFrame)>;

// Returns the first sensor whose id matches, as a pointer into the caller's vector, so the vector
// must not change while the pointer is held; kind only names the host in the error text.
std::expected<const Sensor*, std::string> hosted(const std::vector<Sensor>& sensors, const std::string& id,
                                                 const char* kind) {
    for (const auto& s : sensors)
        if (s.id == id) return &s;
    return std::unexpected(fmt::format("no sensor with id '{}' is hosted on this {}", id, kind));
}

std::expected<Observation, std::string> simulate(const Sensor& sensor, const CartesianState& observer,
                                                 const CartesianState& target, const ModifiedJulianDate& epoch,
                                                 frames::ReferenceFrame frame, std::uint64_t seed,
                                                 const std::string& target_id) {
    // The seed and epoch are passed through unchanged, and any error becomes its message text.
    auto observation = simulate_observation(sensor, observer, target, epoch, frame, seed, target_id);
    if (!observation) return std::unexpected(observation.error().message());
    // The observation carries exactly the channels the sensor measures, though all truth was formed.
    auto& e = observation->topocentric_state.elements;
    // A sensor without angular noise loses both angles, and one without angular rate noise loses
    // both rates; TDOA and FDOA are left as formed.
    if (!sensor.angular_noise) e.right_ascension = e.declination = std::nullopt;
    if (!sensor.angular_rate_noise) e.right_ascension_rate = e.declination_rate = std::nullopt;
    if (!sensor.range_noise) e.range = std::nullopt;
    if (!sensor.range_rate_noise) e.range_rate = std::nullopt;
    return std::move(*observation);
}

std::string no_stored_state(const Satellite& target, const ModifiedJulianDate& epoch) {
    return fmt::format("target '{}' has no stored state at {}", target.id, epoch.debug());
}

// The target arrives by value, so propagating it to the epoch changes only this copy. The observer
// is evaluated first, so its failure is reported ahead of the target's.
std::expected<Observation, std::string> one(const Sensor& sensor, const ObserverAt& observer_at, Satellite target,
                                            const ModifiedJulianDate& epoch, frames::ReferenceFrame frame,
                                            std::uint64_t seed) {
    auto observer = observer_at(epoch, frame);
    if (!observer) return std::unexpected(observer.error());
    auto state = target.get_state_at_epoch(epoch, frame);
    if (!state) return std::unexpected(state.error().message());
    return simulate(sensor, *observer, *state, epoch, frame, seed, target.id);
}

std::expected<std::vector<Observation>, std::string> visible(const Sensor& sensor, const ObserverAt& observer_at,
                                                             const Satellite& target,
                                                             std::span<const ModifiedJulianDate> epochs,
                                                             const SensorConstraints& constraints,
                                                             std::uint64_t seed) {
    constexpr auto TEME = frames::ReferenceFrame::TEME;
    // An empty list succeeds with no observations before any other check, even for a target
    // without an ephemeris.
    if (epochs.empty()) return std::vector<Observation>{};
    if (epochs.size() > MAX_SIMULATED_EPOCHS)
        return std::unexpected(
            fmt::format("epochs: {} epochs exceed the limit of {}", epochs.size(), MAX_SIMULATED_EPOCHS));
    // Without a cached ephemeris the observer is still evaluated at the first epoch, so an
    // observer failure is reported in preference to the missing target state.
    if (!target.ephemeris) {
        auto observer = observer_at(epochs.front(), TEME);
        if (!observer) return std::unexpected(observer.error());
        return std::unexpected(no_stored_state(target, epochs.front()));
    }
    std::vector<Observation> out;
    out.reserve(epochs.size());
    // Epochs are taken in the given order and the output keeps that order. Any observer, state or
    // simulation failure ends the whole call, with no partial list.
    for (const auto& epoch : epochs) {
        auto observer = observer_at(epoch, TEME);
        if (!observer) return std::unexpected(observer.error());
        // The ephemeris must both give a state and cover the epoch itself, so an epoch outside its
        // span is refused rather than extrapolated.
        const auto state = target.ephemeris->get_state_at_epoch(epoch);
        if (!state || !ephemeris_covers(target.ephemeris.get(), epoch, epoch))
            return std::unexpected(no_stored_state(target, epoch));
        // Failing the constraints skips the epoch; this is the only case that yields no
        // observation without an error.
        if (!observation_constraints_satisfied(*observer, *state, constraints)) continue;
        // Every epoch receives the same seed, differing only in the epoch passed along with it.
        auto observation = simulate(sensor, *observer, *state, epoch, TEME, seed, target.id);
        if (!observation) return std::unexpected(observation.error());
        out.push_back(std::move(*observation));
    }
    return out;
}

std::expected<void, std::string> distinct(const Satellite& host, const Satellite& target) {
    // Only the ids are compared: two different objects under one id are refused, and the same
    // object under two ids passes.
    if (host.id == target.id)
        return std::unexpected(
            fmt::format("observer satellite '{}' cannot observe itself: observer.id == target.id", host.id));
    return {};
}

ObserverAt propagated(Satellite& host) {
    // Captures the host by reference and propagates it in place, so the host must outlive the
    // callable and each call may change its cached state.
    return [&host](const ModifiedJulianDate& t, frames::ReferenceFrame f) -> std::expected<CartesianState, std::string> {
        auto state = host.get_state_at_epoch(t, f);
        if (!state) return std::unexpected(state.error().message());
        return std::move(*state);
    };
}

// Fixed in the Earth-fixed frame; carried into an inertial frame it gains the Earth-rotation velocity.
ObserverAt fixed_site(const GroundStation& station) {
    return [&station](const ModifiedJulianDate& t,
                      frames::ReferenceFrame f) -> std::expected<CartesianState, std::string> {
        // The site's Earth-fixed position is recomputed at every call; for ITRF it is returned
        // with a zero velocity and no conversion.
        const auto x = station.position().to_earth_fixed();
        const CartesianState site{t, {x[0], x[1], x[2]}, elements::CartesianVector{}, std::nullopt,
                                  frames::ReferenceFrame::ITRF};
        if (f == frames::ReferenceFrame::ITRF) return site;
        // Converted with the default performance priority, unlike the Balanced conversion used for
        // sites in site_geometry.cpp.
        auto converted = site.to_reference_frame(f);
        if (!converted) return std::unexpected(converted.error().message());
        return std::move(*converted);
    };
}

}  // namespace

std::expected<Observation, std::string> simulated_observation(Satellite& host, const std::string& sensor_id,
                                                              Satellite target, const ModifiedJulianDate& epoch,
                                                              frames::ReferenceFrame frame, std::uint64_t seed) {
    // Self-observation is checked before the sensor lookup, so it is the error reported when both
    // apply.
    if (auto ok = distinct(host, target); !ok) return std::unexpected(ok.error());
    auto sensor = hosted(host.sensors, sensor_id, "observer satellite");
    if (!sensor) return std::unexpected(sensor.error());
    // The host is propagated through a non-const reference below, so the sensor is copied rather
    // than held as a pointer into host.sensors; the station overloads, whose host is const, pass
    // the pointer straight on.
    const Sensor copy = **sensor;
    return one(copy, propagated(host), std::move(target), epoch, frame, seed);
}

std::expected<std::vector<Observation>, std::string> simulated_observations(
    Satellite& host, const std::string& sensor_id, const Satellite& target,
    std::span<const ModifiedJulianDate> epochs, const SensorConstraints& constraints, std::uint64_t seed) {
    if (auto ok = distinct(host, target); !ok) return std::unexpected(ok.error());
    auto sensor = hosted(host.sensors, sensor_id, "observer satellite");
    if (!sensor) return std::unexpected(sensor.error());
    const Sensor copy = **sensor;
    // Same checks as the single-epoch form; here the target is const and is read only through its
    // ephemeris.
    return visible(copy, propagated(host), target, epochs, constraints, seed);
}

std::expected<Observation, std::string> simulated_observation(const GroundStation& station,
                                                              const std::string& sensor_id, Satellite target,
                                                              const ModifiedJulianDate& epoch,
                                                              frames::ReferenceFrame frame, std::uint64_t seed) {
    // A station and a satellite are different types, so there is no self-observation test.
    auto sensor = hosted(station.sensors, sensor_id, "ground station");
    if (!sensor) return std::unexpected(sensor.error());
    return one(**sensor, fixed_site(station), std::move(target), epoch, frame, seed);
}

std::expected<std::vector<Observation>, std::string> simulated_observations(
    const GroundStation& station, const std::string& sensor_id, const Satellite& target,
    std::span<const ModifiedJulianDate> epochs, const SensorConstraints& constraints, std::uint64_t seed) {
    auto sensor = hosted(station.sensors, sensor_id, "ground station");
    if (!sensor) return std::unexpected(sensor.error());
    // fixed_site captures the station by reference, and the callable is used only during this
    // call.
    return visible(**sensor, fixed_site(station), target, epochs, constraints, seed);
}

}  // namespace tarvelo::bodies
