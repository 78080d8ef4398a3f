/*
 * Grades a candidate against the catalogue and the scene. orbit_summary reduces the candidate to
 * epoch, semi-major axis, eccentricity and period, preferring its element set, then its Cartesian
 * state, then its first ephemeris state. uct_ephemeris_context turns that into a window of at most
 * one period and a cached copy of the candidate. The orphan collections or tracklets are
 * associated with that copy in parallel, observability is decided, and evaluate_uct_validity
 * screens the copy against the members. The collection path skips failing collections, while the
 * tracklet path fails on the first bad tracklet.
 */
#include "estimation/uct/uct_validity_check.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/log.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/mean_motion.hpp"
#include "estimation/collection_association.hpp"
#include "estimation/tracklets/tracklet_coverage.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

constexpr const char* CONSTELLATION_TARGET = "tarvelo::bodies::constellation";
constexpr const char* VALIDITY_LOG_TARGET = "tarvelo::bodies::satellite";
// Radius in km that separates the three screening-distance regimes.
constexpr double SHELL_RADIUS_KM = 7500.0;
// Step of a freshly cached ephemeris, so a 90-minute window is about 18 steps.
constexpr double CACHE_STEP_S = 300.0;

struct OrbitSummary {
    time::ModifiedJulianDate epoch;
    double a = 0.0;
    double e = 0.0;
    double period = 0.0;  // s
};

std::expected<OrbitSummary, std::string> from_state(const elements::CartesianState& state) {
    const auto k = elements::KeplerianElements::from_cartesian(state, elements::EGM96_EARTH_MU);
    if (!k) return std::unexpected(k.error().message());
    // The period is derived from the semi-major axis alone. A failed element conversion surfaces
    // as its message.
    return OrbitSummary{state.epoch, k->semi_major_axis, k->eccentricity, elements::orbital_period(k->semi_major_axis)};
}

std::expected<OrbitSummary, std::string> orbit_summary(const bodies::Satellite& candidate) {
    if (candidate.tle) {
        const auto& tle = *candidate.tle;
        const double a = tle.semi_major_axis;
        // Mean motion is in revolutions per day. For example, a = 7000 km with mu = 398600 km³/s²
        // gives about 14.82 rev/day, so the period is 86400 / 14.82 ≈ 5830 s.
        const double n = std::abs(std::sqrt(tle.mu / (a * a * a)) * 86400.0 / (2.0 * std::numbers::pi));
        // A non-positive a gives an infinite or NaN n and fails this test anyway, so the period
        // then falls back to orbital_period(a).
        const bool usable = a > 0.0 && n != 0.0 && std::isfinite(n);
        return OrbitSummary{tle.epoch, a, tle.eccentricity, usable ? 86400.0 / n : elements::orbital_period(a)};
    }
    // Without an element set the Cartesian state is used, then the ephemeris. A satellite with
    // none of the three fails with its id.
    if (candidate.cartesian_state) return from_state(*candidate.cartesian_state);
    if (!candidate.ephemeris) {
        return std::unexpected(fmt::format("UCT satellite {} has no valid orbit state", candidate.id));
    }
    if (candidate.ephemeris->states.empty()) return std::unexpected(std::string("UCT ephemeris has no states"));
    // The summary is taken at the ephemeris' first epoch, and a failed lookup there is an error.
    const auto state = candidate.ephemeris->get_state_at_epoch(candidate.ephemeris->states.front().epoch);
    if (!state) return std::unexpected(std::string("UCT ephemeris state lookup failed"));
    return from_state(*state);
}

// Walks the orphans' associations into one list and decides the observability, taking `in_view`
// over the whole scene only when nothing associated.
template <typename InView>
UCTObservability observability(const std::vector<bodies::ObservationAssociation>& associations, std::size_t scene,
                               InView&& in_view) {
    // Any association at all gives Confirmed, and in_view is then never called. Otherwise the
    // scene is scanned and stops at the first index in view.
    if (!associations.empty()) return UCTObservability::Confirmed;
    for (std::size_t i = 0; i < scene; ++i) {
        if (in_view(i)) return UCTObservability::Possible;
    }
    // An empty scene, or one with no index in view, is Unavailable.
    return UCTObservability::Unavailable;
}

}  // namespace

double uct_screening_distance(double perigee_radius, double apogee_radius) {
    // For example, perigee 7600 km gives 25 km; perigee 7000 with apogee 42000 gives 50 km;
    // perigee 6800 with apogee 7200 gives 5 km.
    if (perigee_radius >= SHELL_RADIUS_KM) return 25.0;
    if (perigee_radius < SHELL_RADIUS_KM && apogee_radius > SHELL_RADIUS_KM) return 50.0;
    return 5.0;
}

std::expected<UCTEphemerisContext, std::string> uct_ephemeris_context(const bodies::Constellation& constellation,
                                                                      const bodies::Satellite& candidate) {
    const auto orbit = orbit_summary(candidate);
    if (!orbit) return std::unexpected(orbit.error());
    // The window ends at the constellation's cache end if one is set, else at the candidate's
    // summary epoch, and reaches back one orbital period.
    const time::ModifiedJulianDate end = constellation.cache_end.value_or(orbit->epoch);
    time::ModifiedJulianDate begin = end.sub_span(time::TimeSpan::from_seconds(orbit->period));
    // A begin before the cache start is moved up to it, so the window can be shorter than one
    // period.
    if (constellation.cache_start && *constellation.cache_start > begin) begin = *constellation.cache_start;
    // Caching and the later screening work on this clone, so the caller's satellite is untouched.
    bodies::Satellite copy = candidate.clone();
    const auto& cached = copy.ephemeris;
    // An existing ephemeris is reused only when its states span all of [begin, end]. Otherwise the
    // copy is cached over the window in TEME at CACHE_STEP_S.
    const bool reusable = cached && !cached->states.empty() && cached->states.front().epoch <= begin &&
                          cached->states.back().epoch >= end;
    if (!reusable) {
        auto made = copy.cache_ephemeris(begin, end, time::TimeSpan::from_seconds(CACHE_STEP_S),
                                         frames::ReferenceFrame::TEME);
        if (!made) return std::unexpected(made.error().message());
    }
    // For example, a = 7000 km and e = 0.1 give perigee 6300 and apogee 7700 km, which straddle
    // 7500 km and so get 50 km.
    const double perigee = orbit->a * (1.0 - orbit->e);
    const double apogee = orbit->a * (1.0 + orbit->e);
    return UCTEphemerisContext{std::move(copy), begin, end, uct_screening_distance(perigee, apogee)};
}

std::expected<UCTValidityReport, std::string> get_uct_validity(
    const bodies::Constellation& constellation, const bodies::Satellite& candidate,
    const std::vector<bodies::ObservationCollection>& all_collections,
    const std::vector<bodies::ObservationCollection>& orphan_collections) {
    TARVELO_INFO(CONSTELLATION_TARGET, "Computing UCT validity for satellite {} against {} constellation members",
                 candidate.id, constellation.satellites.size());
    auto context = uct_ephemeris_context(constellation, candidate);
    if (!context) return std::unexpected(context.error());
    // One slot per orphan collection lets each parallel iteration write only its own index, and
    // keeps results in input order.
    std::vector<std::expected<std::optional<bodies::ObservationAssociation>, std::string>> found(
        orphan_collections.size());
    parallel::parallel_for(orphan_collections.size(), [&](std::size_t i) {
        found[i] = collection_association(orphan_collections[i], context->satellite);
    });
    std::vector<bodies::ObservationAssociation> associations;
    for (auto& f : found) {
        // A failed association is logged and dropped, and an empty result adds nothing. Found
        // associations are gathered in collection order.
        if (!f) {
            TARVELO_DEBUG(VALIDITY_LOG_TARGET, "Skipping collection during satellite association: {}", f.error());
        } else if (*f) {
            associations.push_back(std::move(**f));
        }
    }
    // Visibility across all collections matters only when no orphan associated.
    const auto seen = observability(associations, all_collections.size(), [&](std::size_t i) {
        return collection_visibility(all_collections[i], context->satellite);
    });
    // The context's copy is passed as the prepared satellite that evaluate_uct_validity screens,
    // so its catalogue-number reset stays on the copy.
    return evaluate_uct_validity(constellation, candidate, context->satellite, context->begin, context->end,
                                 context->screening_distance, std::move(associations), seen);
}

std::vector<std::expected<std::vector<bodies::ObservationAssociation>, std::string>>
uct_validity_tracklet_associations(const std::vector<Tracklet>& orphan_tracklets, const bodies::Satellite& satellite) {
    // Each tracklet has its own slot, so the parallel body needs no shared list.
    std::vector<std::expected<std::vector<bodies::ObservationAssociation>, std::string>> out(orphan_tracklets.size());
    parallel::parallel_for(orphan_tracklets.size(), [&](std::size_t i) {
        std::vector<bodies::ObservationAssociation> list;
        for (const auto& observation : orphan_tracklets[i].observations) {
            const auto teme = observation.to_teme();
            if (!teme) {
                // One observation that cannot be converted to TEME fails its whole tracklet, and
                // associations already built for that tracklet are discarded.
                out[i] = std::unexpected(teme.error().message());
                return;
            }
            const auto expected = satellite.get_state_at_epoch_shared(teme->epoch(), frames::ReferenceFrame::TEME);
            // Observations with no predicted state, no residual or no passing grade are left out
            // silently.
            if (!expected) continue;
            auto residual = bodies::ObservationResidual::from_expected_state(*teme, *expected);
            if (!residual) continue;
            const auto grade = bodies::grade_residual(*residual);
            if (!grade) continue;
            // Each association records the residual, the observation id, the satellite id and the
            // grade's confidence.
            list.push_back({std::move(*residual), observation.id, satellite.id, grade->confidence});
        }
        out[i] = std::move(list);
    });
    return out;
}

std::expected<UCTValidityReport, std::string> get_uct_validity_from_tracklets(
    const bodies::Constellation& constellation, const bodies::Satellite& candidate,
    const std::vector<Tracklet>& all_tracklets, const std::vector<Tracklet>& orphan_tracklets) {
    TARVELO_INFO(CONSTELLATION_TARGET,
                 "Computing UCT validity for satellite {} against {} constellation members from {} arcs", candidate.id,
                 constellation.satellites.size(), all_tracklets.size());
    auto context = uct_ephemeris_context(constellation, candidate);
    if (!context) return std::unexpected(context.error());
    std::vector<bodies::ObservationAssociation> associations;
    for (auto& per_tracklet : uct_validity_tracklet_associations(orphan_tracklets, context->satellite)) {
        // Unlike the collection path, the first failed tracklet in input order fails the whole
        // call.
        if (!per_tracklet) return std::unexpected(per_tracklet.error());
        for (auto& a : *per_tracklet) associations.push_back(std::move(a));
    }
    const auto seen = observability(associations, all_tracklets.size(), [&](std::size_t i) {
        // A tracklet is in view only when its coverage report succeeds and says covered. A failed
        // report counts as not in view.
        const auto coverage = get_coverage_report(all_tracklets[i], context->satellite);
        return coverage && coverage->covered;
    });
    return evaluate_uct_validity(constellation, candidate, context->satellite, context->begin, context->end,
                                 context->screening_distance, std::move(associations), seen);
}

}  // namespace tarvelo::estimation
