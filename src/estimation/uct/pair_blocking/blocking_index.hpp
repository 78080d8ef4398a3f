#pragma once
// The pairs of a pool that a SkyRateTime or SkyRateTimeOrOrbitPole scope admits, found without
// testing all n(n-1)/2 of them: a conservative index of cells keyed by time bin, apparent-rate
// band, declination row and right-ascension bin (time folded by whole sidereal days for
// cross-night pairs), plus coarse time cells for the pole stage. Each candidate the index
// proposes then goes through `admits`, so the result is exactly the admitted pairs.
#include <cstddef>
#include <utility>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/pair_blocking/uct_pair_blocking.hpp"

namespace tarvelo::estimation {

using TrackletPair = std::pair<std::size_t, std::size_t>;

// The admitted pairs (tracklet indices) of the entries of `indices`, ordered by the entry position
// of the first, then of the second, each at most once; restricted to byte-equal sensor ids when
// asked. Every index must be below the pool size and have a fit and motion steps (the callers hand
// over usable indices only); `scope` must be one of the two sky scopes. A broken precondition ends
// the call with std::logic_error. Runs on the calling thread.
[[nodiscard]] std::vector<TrackletPair> enumerate_blocked_pairs(const GroupingEvidence& evidence,
                                                                const std::vector<Tracklet>& tracklets,
                                                                const UCTPairBlocking& scope,
                                                                bool restrict_to_same_sensor,
                                                                const std::vector<std::size_t>& indices);

}  // namespace tarvelo::estimation
