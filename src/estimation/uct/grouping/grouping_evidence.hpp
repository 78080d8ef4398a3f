#pragma once
// What candidate grouping knows about each tracklet of a pool, column by column (indexed by pool
// index), with the set of tracklets it must leave out and their fit-epoch order. Columns a
// configuration does not need stay empty or absent.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "estimation/tracklets/tracklet_fitting.hpp"
#include "estimation/uct/correlation/orbit_evidence.hpp"
#include "estimation/uct/hypothesis_cloud.hpp"
#include "estimation/uct/pair_blocking/pair_blocking.hpp"

namespace tarvelo::estimation {

struct TrackletMotionSteps {
    bool has_median_step = false;  // at least one usable time step
    double median_step = 0.0;      // s, the upper median of the usable steps
    double rate_bound = 0.0;       // rad/s, apparent rate or the fastest consecutive step, whichever larger
};

// Pool indices whose id occurs more than once in the pool (every occurrence) or whose fit failed.
using ExcludedSet = std::unordered_set<std::size_t>;

struct GroupingEvidence {
    std::vector<std::optional<TrackletFit>> fits;  // absent where fitting failed
    std::vector<TrackletMotionSteps> motion_steps;
    std::vector<std::pair<double, double>> noise_floors;  // (angular floor [rad], apparent rate [rad/s])
    std::vector<std::optional<OrbitPoleCap>> pole_caps;
    std::optional<std::vector<std::optional<TrackletMotionModel>>> motion_models;
    std::optional<std::vector<std::optional<HypothesisCloud>>> hypothesis_clouds;
    std::optional<std::vector<std::optional<OrbitEvidence>>> orbit_evidence;
    ExcludedSet excluded;

    [[nodiscard]] bool usable(std::size_t index) const { return !excluded.contains(index); }
};

// The usable tracklets in fit-epoch order (ties by id), and each pool index's position in it.
struct TimeOrderedIndex {
    static constexpr std::uint64_t UNRANKED = std::numeric_limits<std::uint64_t>::max();  // excluded

    std::vector<std::size_t> order;
    std::vector<std::uint64_t> rank;  // one per pool index
};

}  // namespace tarvelo::estimation
