#pragma once
// The validity of an uncorrelated-track candidate against the catalogue and the scene: the
// window of its last orbit, its associations with the orphan observations (collections or
// tracklets), whether it was in view at all, then the screening against the members.
#include <expected>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation_collection.hpp"
#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/uct_validity_report.hpp"

namespace tarvelo::estimation {

// A copy of the candidate cached over the validity window, and the screening distance its
// orbit calls for.
struct UCTEphemerisContext {
    bodies::Satellite satellite;
    time::ModifiedJulianDate begin;
    time::ModifiedJulianDate end;
    double screening_distance = 0.0;  // km
};

// 50 km for an orbit crossing 7500 km radius, 5 km below it (and for NaN), 25 km above it.
[[nodiscard]] double uct_screening_distance(double perigee_radius, double apogee_radius);

// The window is the last orbital period ending at the cache end (else at the candidate's
// reference epoch), clamped to the cache start.
[[nodiscard]] std::expected<UCTEphemerisContext, std::string> uct_ephemeris_context(
    const bodies::Constellation& constellation, const bodies::Satellite& candidate);

// The candidate against the orphan collections (a failing collection is skipped), its
// visibility judged over all of them. Neither the candidate nor the constellation changes.
[[nodiscard]] std::expected<UCTValidityReport, std::string> get_uct_validity(
    const bodies::Constellation& constellation, const bodies::Satellite& candidate,
    const std::vector<bodies::ObservationCollection>& all_collections,
    const std::vector<bodies::ObservationCollection>& orphan_collections);

// Per orphan tracklet, in order, the candidate's gate-passing associations with its
// observations; an observation that cannot be brought to TEME fails its tracklet.
[[nodiscard]] std::vector<std::expected<std::vector<bodies::ObservationAssociation>, std::string>>
uct_validity_tracklet_associations(const std::vector<Tracklet>& orphan_tracklets, const bodies::Satellite& satellite);

// The same against tracklets: the first failing orphan tracklet fails the call; in view means
// covered by a tracklet's coverage report.
[[nodiscard]] std::expected<UCTValidityReport, std::string> get_uct_validity_from_tracklets(
    const bodies::Constellation& constellation, const bodies::Satellite& candidate,
    const std::vector<Tracklet>& all_tracklets, const std::vector<Tracklet>& orphan_tracklets);

}  // namespace tarvelo::estimation
