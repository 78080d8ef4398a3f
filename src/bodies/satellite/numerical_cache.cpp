/*
 * Builds a satellite's TEME ephemeris cache in two ways. coverage_ephemeris works on a clone
 * limited to the window and returns a copy of that clone's cache. ensure_numerical_ephemeris
 * caches on the satellite itself, but only when numerical_cache_step gives a step. That step is
 * withheld for satellites with an SGP4 or PPT3 source, for windows the cache already covers and
 * for states without velocity, so those satellites are left unchanged.
 */
#include "bodies/satellite/numerical_cache.hpp"

#include <cmath>

#include "propagation/integrator/gauss_jackson8.hpp"

namespace tarvelo::bodies {

std::expected<std::vector<elements::Ephemeris>, std::string> coverage_ephemeris(const Satellite& satellite,
                                                                                const ModifiedJulianDate& start,
                                                                                const ModifiedJulianDate& end,
                                                                                const time::TimeSpan& step) {
    Satellite copy = satellite.clone_for_window(start, end);
    auto cached = copy.cache_ephemeris(start, end, step, frames::ReferenceFrame::TEME);
    if (!cached) return std::unexpected(cached.error().message());
    // Even when caching reports success, an absent ephemeris is turned into its own error rather
    // than being dereferenced below.
    if (!copy.ephemeris) return std::unexpected(std::string("failed to build satellite ephemeris for coverage"));
    // The cache is held as a shared constant, so the result is always a copy of it.
    return std::vector<elements::Ephemeris>{*copy.ephemeris};
}

std::optional<time::TimeSpan> numerical_cache_step(const Satellite& satellite, const ModifiedJulianDate& start,
                                                   const ModifiedJulianDate& end) {
    if (satellite.sgp4 || satellite.ppt3) return std::nullopt;
    if (satellite.cache_covers(start, end)) return std::nullopt;
    if (!satellite.cartesian_state || !satellite.cartesian_state->velocity) return std::nullopt;
    // Only the magnitude of the configured integrator step is passed as the cap, so a negative
    // setting still gives a positive cap.
    const double h = propagation::gauss_jackson8_step_size(satellite.cartesian_state->position.to_eigen(),
                                                           satellite.cartesian_state->velocity->to_eigen(),
                                                           std::abs(satellite.integrator.settings().step_size));
    // The negated comparison rejects a NaN step as well as zero and negative ones; infinite steps
    // are refused separately.
    if (!(h > 0.0) || !std::isfinite(h)) return std::nullopt;
    return time::TimeSpan::from_seconds(h);
}

std::expected<void, std::string> ensure_numerical_ephemeris(Satellite& satellite, const ModifiedJulianDate& start,
                                                            const ModifiedJulianDate& end) {
    const auto step = numerical_cache_step(satellite, start, end);
    // Having no step means there is nothing to cache, and that counts as success.
    if (!step) return {};
    auto cached = satellite.cache_ephemeris(start, end, *step, frames::ReferenceFrame::TEME);
    if (!cached) return std::unexpected(cached.error().message());
    return {};
}

}  // namespace tarvelo::bodies
