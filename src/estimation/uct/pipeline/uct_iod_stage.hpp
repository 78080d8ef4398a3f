#pragma once
// The first orbit of a candidate span, which refinement then fits to the span's observations: a
// three-fit initial orbit determination on the span's three earliest tracklet fits when it has
// them and the method gives a bound orbit above the Earth, otherwise the closest pair of
// admissible-region hypotheses of its first two clouds (or the first hypothesis of a lone cloud).
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/grouping/uct_candidate_span.hpp"
#include "estimation/uct/hypothesis_cloud.hpp"
#include "estimation/uct/uct_iod_method.hpp"

namespace tarvelo::estimation {

struct SpanSeed {
    // Named after the span, default physical properties, a Cartesian state at the seed epoch;
    // a covariance only when the seed is a single hypothesis.
    bodies::Satellite satellite;
    std::uint64_t particle_count = 0;  // admissible-region hypotheses behind the seed; 0 for a three-fit seed
};

struct UCTIODDispatcher {
    // `fits` holds only successful fits and `clouds` the clouds grouping already drew (either may
    // lack a span member); mu [km^3/s^2]. Never fails: nothing when the span has no fit, or no
    // pair and an empty first cloud. Reads its inputs only, so spans may be solved in parallel.
    [[nodiscard]] static std::optional<SpanSeed> solve_span(
        const UCTCandidateSpan& span, const std::unordered_map<std::string, TrackletFit>& fits,
        const std::unordered_map<std::string, HypothesisCloud>& clouds, const ARBounds& ar_bounds,
        const AdmissibleRegionSampling& ar_sampling, UCTIODMethod iod_method, double mu);

    // The seeds to try, in order, when solve_span's seed fails refinement: with three or more
    // fits, the clouds' seed when solve_span's was a three-fit one, then each three-fit method
    // that gives a bound orbit different (by more than 1 m or 1 mm/s) from those already tried;
    // then, whatever the number of fits, the nearest circular orbit each of the two earliest fits
    // admits (the low end of the admissible region, which the clouds rarely sample).
    [[nodiscard]] static std::vector<bodies::Satellite> fallback_seeds(
        const UCTCandidateSpan& span, const std::unordered_map<std::string, TrackletFit>& fits,
        const std::unordered_map<std::string, HypothesisCloud>& clouds, const ARBounds& ar_bounds,
        const AdmissibleRegionSampling& ar_sampling, UCTIODMethod iod_method, double mu);

    // The first orbit of a few tracklets' observations (a pair that a subset of leftover
    // tracklets starts from, whose fits are too few for a three-fit seed and whose clouds are
    // coarse): `iod_method` on three of their sightings, the earliest, the latest and the one
    // nearest the middle between them, named after the span. Nothing when fewer than three carry
    // both angles, the three do not share one frame, or the method gives no bound orbit above
    // the Earth.
    [[nodiscard]] static std::optional<bodies::Satellite> solve_sightings(
        const UCTCandidateSpan& span, std::vector<const bodies::Observation*> observations, UCTIODMethod iod_method,
        double mu);
};

}  // namespace tarvelo::estimation
