#pragma once
// Lazy filtering and lookup steps over observations, ids, tracklets, fits and pool indices that
// candidate grouping walks: each `_next` yields the next qualifying element in source order, or
// nothing at the end. Pool indices come from the pool the lists were built from and are not
// checked.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "estimation/tracklets/tracklet_fitting.hpp"

namespace tarvelo::estimation {

using IdSet = std::unordered_set<std::string>;

// Observation ids used neither by the catalogue associations nor by candidates, each once.
struct UnassociatedObservationIds {
    const std::vector<bodies::Observation>& observations;
    const IdSet& associated;
    const IdSet& used_by_candidates;
    std::size_t position = 0;
    IdSet yielded = {};
};
[[nodiscard]] std::optional<std::string> unassociated_observation_ids_next(UnassociatedObservationIds& walk);

// Observations whose id is not in `excluded`.
struct ObservationsNotInSet {
    const std::vector<bodies::Observation>& observations;
    const IdSet& excluded;
    std::size_t position = 0;
};
[[nodiscard]] std::optional<bodies::Observation> observations_not_in_set_next(ObservationsNotInSet& walk);

// Ids not in `excluded`.
struct IdsNotInSet {
    const std::vector<std::string>& ids;
    const IdSet& excluded;
    std::size_t position = 0;
};
[[nodiscard]] std::optional<std::string> ids_not_in_set_next(IdsNotInSet& walk);

// Pool indices ascending from `position` whose tracklet has a fit and is not excluded.
struct LivePoolIndices {
    const std::vector<std::optional<TrackletFit>>& fits;
    const std::unordered_set<std::size_t>& excluded;
    std::size_t position = 0;
};
[[nodiscard]] std::optional<std::size_t> live_pool_indices_next(LivePoolIndices& walk);

// The observations of a span's member tracklets (pool indices in span order), in tracklet order.
struct SpanObservations {
    const std::vector<Tracklet>& pool;
    const std::vector<std::size_t>& members;
    std::size_t member = 0;
    std::size_t observation = 0;
};
[[nodiscard]] std::optional<bodies::Observation> span_observations_next(SpanObservations& walk);

// The fits of a span's member ids with the id, in member order; members without a fit skipped.
struct TrackletFitLookup {
    const std::vector<std::string>& members;
    const std::unordered_map<std::string, TrackletFit>& fits;
    std::size_t position = 0;
};
[[nodiscard]] std::optional<std::pair<TrackletFit, std::string>> tracklet_fit_lookup_next(TrackletFitLookup& walk);

}  // namespace tarvelo::estimation
