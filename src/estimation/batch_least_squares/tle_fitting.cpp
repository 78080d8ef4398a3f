/*
 * Fits element sets of a chosen theory by batch least squares on synthetic observations.
 * fit_satellite_tle samples a clone of the satellite's trajectory at 361 epochs 1680 s apart,
 * turns each state through geometric_sample into a noiseless observation from a shared fit sensor,
 * and solves with drag estimated; Osculating output skips the fit and converts the reference state
 * directly. fit_best_tle samples each catalogue entry once at its own epoch and fits one set
 * through them all from the first sorted entry. Both read the result from the solver's current
 * estimate through fitted_tle.
 */
#include "estimation/batch_least_squares/tle_fitting.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "common/log.hpp"
#include "common/uuid.hpp"
#include "elements/keplerian_elements.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {
namespace {

using elements::KeplerianType;

// Log targets under which the satellite fit and the catalogue fit report.
constexpr char SATELLITE_TARGET[] = "tarvelo::bodies::satellite";
constexpr char CATALOG_TARGET[] = "tarvelo::catalogs::tle_catalog";
constexpr double FIT_SPAN_SECONDS = 604800.0;  // one week before the reference epoch
// 360 gaps of 1680 s cover exactly 604800 s, so sample 0 falls on the span start and sample 360 on
// the reference epoch.
constexpr double SAMPLE_SPACING_SECONDS = 1680.0;
constexpr int SAMPLES = 361;
// 0.0005°, 100 m and 1 m/s: the sigmas that weigh the noiseless samples against each other.
constexpr double FIT_ANGULAR_NOISE = 8.726646259971648e-6;
// 0.1 and 0.001 are the 100 m and 1 m/s above expressed in km and km/s.
constexpr double FIT_RANGE_NOISE = 0.1;
constexpr double FIT_RANGE_RATE_NOISE = 0.001;
// Caps only the satellite fit; the catalogue fit keeps the solver's default.
constexpr std::uint64_t FIT_MAX_ITERATIONS = 35;

bodies::Sensor fit_sensor(std::string id, std::optional<std::string> name) {
    auto sensor = bodies::Sensor::make(FIT_ANGULAR_NOISE);
    sensor.id = std::move(id);
    sensor.name = std::move(name);
    sensor.range_noise = FIT_RANGE_NOISE;
    sensor.range_rate_noise = FIT_RANGE_RATE_NOISE;
    return sensor;
}

// A noiseless geocentric sample of a state. Its angles are those of the state itself, not of
// the light-time-retarded position, so the model must not retard them either (for a LEO orbit
// that would move the fit some 170 m along track).
std::expected<bodies::Observation, std::string> geometric_sample(const bodies::Sensor& sensor,
                                                                 const elements::CartesianState& state) {
    auto o = bodies::Observation::synthetic_from_relative_state(sensor, state);
    if (!o) return std::unexpected(o.error().message());
    o->light_time_correction = false;
    return std::move(*o);
}

// The element set's own TEME state at its epoch, by its theory's propagator.
std::expected<elements::CartesianState, std::string> state_at_own_epoch(const elements::TLE& tle) {
    // Built from the element set alone, so no Cartesian state of the caller's satellite takes
    // part.
    auto satellite = bodies::Satellite::from_tle(tle);
    auto state = satellite.get_state_at_epoch(tle.epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    return std::move(*state);
}

std::expected<elements::TLE, std::string> osculating_tle(const bodies::Satellite& satellite,
                                                         const elements::CartesianState& reference) {
    // The elements are taken from the TEME form of the reference, whatever frame it is stored in.
    const auto teme = reference.to_reference_frame(frames::ReferenceFrame::TEME);
    if (!teme) return std::unexpected(teme.error().message());
    const auto k = elements::KeplerianElements::from_cartesian(*teme, elements::EGM96_EARTH_MU);
    if (!k) return std::unexpected(k.error().message());
    elements::TLE tle;
    // A/m and B come from the physical model only for positive mass; otherwise the force terms
    // keep their defaults.
    if (satellite.mass > 0.0) {
        tle.force_terms.agom = satellite.srp_coefficient * satellite.srp_area / satellite.mass;
        tle.force_terms.b_term = satellite.drag_coefficient * satellite.drag_area / satellite.mass;
    }
    tle.id = uuid::new_v4();
    tle.international_designator = satellite.international_designator().value_or("");
    if (satellite.tle) {
        tle.revolution_number = satellite.tle->revolution_number;
        tle.classification = satellite.tle->classification;
    }
    // A satellite without a catalogue number gets 99999.
    tle.satellite_number = satellite.catalogue_number().value_or(99999);
    tle.element_set_number = 0;
    tle.ephemeris_type = elements::ephemeris_type_code(KeplerianType::Osculating);
    tle.name = satellite.name;
    tle.epoch = teme->epoch;
    tle.semi_major_axis = k->semi_major_axis;
    tle.eccentricity = k->eccentricity;
    tle.inclination = k->inclination;
    tle.raan = k->ascending_node;
    tle.argument_of_perigee = k->argument_of_periapsis;
    tle.mean_anomaly = k->mean_anomaly;
    tle.mu = elements::EGM96_EARTH_MU;
    tle.keplerian_type = KeplerianType::Osculating;
    return tle;
}

std::expected<elements::TLE, std::string> fitted_tle(const BatchLeastSquares& bls) {
    // A solve that ends with no element set on its estimate is an error here.
    if (!bls.current_estimate.tle) return std::unexpected("BLS did not produce a fitted TLE");
    return *bls.current_estimate.tle;
}

}  // namespace

std::expected<elements::TLE, std::string> fit_satellite_tle(const bodies::Satellite& satellite, KeplerianType type) {
    // A set already in the requested theory is returned as is, whatever its epoch.
    if (satellite.tle && satellite.tle->keplerian_type == type) {
        TARVELO_DEBUG(SATELLITE_TARGET, "TLE fast path: satellite {} already has {}", satellite.id,
                      elements::to_string(type));
        return *satellite.tle;
    }
    TARVELO_DEBUG(SATELLITE_TARGET, "Fitting {} TLE for satellite {}", elements::to_string(type), satellite.id);
    elements::CartesianState reference;
    // The Cartesian state takes precedence over the element set as the reference.
    if (satellite.cartesian_state) {
        reference = *satellite.cartesian_state;
    } else if (satellite.tle) {
        auto state = state_at_own_epoch(*satellite.tle);
        if (!state) return std::unexpected(state.error());
        reference = std::move(*state);
    } else {
        return std::unexpected("satellite has no state to fit TLE from");
    }
    if (type == KeplerianType::Osculating) return osculating_tle(satellite, reference);

    const auto end = reference.epoch;
    // start lies 604800 s before the reference epoch, in integer nanoseconds.
    const auto start = end.add_nanoseconds(-static_cast<std::int64_t>(FIT_SPAN_SECONDS * 1e9));
    // Sampled on a copy: an element-set satellite caches one state per 1680 s knot, and left on
    // the satellite that cache would answer its later queries between knots by interpolating
    // across a third of an orbit (errors of hundreds of km in LEO).
    auto sampled = satellite.clone();
    auto cached = sampled.cache_ephemeris(start, end, time::TimeSpan::from_seconds(SAMPLE_SPACING_SECONDS),
                                          frames::ReferenceFrame::TEME);
    if (!cached) return std::unexpected(cached.error().message());
    const auto sensor = fit_sensor("tle-fit-sensor", std::nullopt);
    std::vector<bodies::Observation> observations;
    observations.reserve(SAMPLES);
    for (int k = 0; k < SAMPLES; ++k) {
        // Example: k = 0 gives −604800 s, k = 180 gives −302400 s, k = 360 gives 0; llround keeps
        // the nanosecond offset whole.
        const double offset = k * SAMPLE_SPACING_SECONDS - FIT_SPAN_SECONDS;
        const auto epoch = end.add_nanoseconds(std::llround(offset * 1e9));
        // Each sample epoch lies on a 1680 s knot of the cache made above.
        auto state = sampled.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error().message());
        auto o = geometric_sample(sensor, *state);
        if (!o) return std::unexpected(o.error());
        observations.push_back(std::move(*o));
    }
    // The solver starts from a second clone of the caller's satellite, not the sampled one that
    // carries the cache.
    auto bls = BatchLeastSquares::create(std::move(observations), satellite.clone());
    bls.set_output_type(type);
    bls.set_estimate_drag(true);
    // SRP is estimated only for MeanBrouwerXP; drag for every fitted theory.
    bls.set_estimate_srp(type == KeplerianType::MeanBrouwerXP);
    bls.max_iterations = FIT_MAX_ITERATIONS;
    // Only a solve error ends the fit; a solve that stops at the iteration limit still yields its
    // element set.
    if (auto ok = bls.solve(); !ok) return std::unexpected(ok.error());
    auto tle = fitted_tle(bls);
    if (tle) TARVELO_DEBUG(SATELLITE_TARGET, "TLE fit complete for satellite {}", satellite.id);
    return tle;
}

std::expected<elements::TLE, std::string> fit_best_tle(const catalogs::TLECatalog& catalog,
                                                       std::optional<double> srp_coefficient,
                                                       std::optional<double> drag_coefficient) {
    const auto keys = catalog.sorted_keys();
    if (keys.empty()) return std::unexpected("catalog is empty");
    TARVELO_INFO(CATALOG_TARGET, "Fitting best TLE from catalog with {} entr{}", keys.size(),
                 keys.size() == 1 ? "y" : "ies");
    // The entry under the smallest key, copied so the catalogue is unchanged.
    auto prior = catalog.entries.at(keys.front());
    // Overrides apply only when one is given; A/m then becomes the given SRP value or the entry's
    // own, 0 if absent. Example: drag 0.02 alone sets b_term 0.02 and an absent A/m to 0.
    if (srp_coefficient || drag_coefficient) {
        if (drag_coefficient) prior.force_terms.b_term = *drag_coefficient;
        prior.force_terms.agom = srp_coefficient ? *srp_coefficient : prior.force_terms.agom.value_or(0.0);
    }
    const auto a_priori = bodies::Satellite::from_tle(prior);
    const auto sensor = fit_sensor(uuid::new_v4(), "tle-catalog-fit-sensor");
    std::vector<bodies::Observation> observations;
    observations.reserve(catalog.entries.size());
    // One observation per entry at that entry's epoch; any entry that fails to propagate fails the
    // whole fit.
    for (const auto& [key, tle] : catalog.entries) {
        auto state = state_at_own_epoch(tle);
        if (!state) return std::unexpected(state.error());
        auto o = geometric_sample(sensor, *state);
        if (!o) return std::unexpected(o.error());
        observations.push_back(std::move(*o));
    }
    // Unlike fit_satellite_tle, this solve sets neither output type, force estimation nor
    // iteration cap.
    auto bls = BatchLeastSquares::create(std::move(observations), a_priori);
    if (auto ok = bls.solve(); !ok) return std::unexpected(ok.error());
    auto tle = fitted_tle(bls);
    if (tle) TARVELO_INFO(CATALOG_TARGET, "Best TLE fit complete for catalog");
    return tle;
}

}  // namespace tarvelo::estimation
