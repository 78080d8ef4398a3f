#include "estimation/uct/expansion/candidate_expansion.hpp"

#include <cstddef>

#include "bodies/satellite/numerical_cache.hpp"

namespace tarvelo::estimation {

FitList collect_fit_list(std::span<const std::string> held, std::span<const bodies::Observation> new_observations,
                         const ObservationIndex& index) {
    FitList list;
    for (const auto& id : held) {
        const auto it = index.find(id);
        if (it != index.end() && list.ids.insert(id).second) list.observations.push_back(*it->second);
    }
    for (const auto& o : new_observations)
        if (list.ids.insert(o.id).second) list.observations.push_back(o);
    return list;
}

std::vector<std::optional<elements::CartesianState>> predict_pending(const bodies::Satellite& satellite,
                                                                     std::span<const bodies::Observation> pending) {
    // Epoch order lets numerical integration continue from the previous state.
    std::vector<std::size_t> by_epoch(pending.size());
    for (std::size_t i = 0; i < by_epoch.size(); ++i) by_epoch[i] = i;
    std::ranges::stable_sort(by_epoch, {}, [&](std::size_t i) { return pending[i].epoch(); });
    bodies::Satellite copy = satellite;
    if (pending.size() >= 2)
        (void)bodies::ensure_numerical_ephemeris(copy, pending[by_epoch.front()].epoch(),
                                                 pending[by_epoch.back()].epoch());
    std::vector<std::optional<elements::CartesianState>> predicted(pending.size());
    for (const std::size_t i : by_epoch) {
        auto state = copy.get_state_at_epoch(pending[i].epoch(), frames::ReferenceFrame::TEME);
        if (state) predicted[i] = std::move(*state);
    }
    return predicted;
}

}  // namespace tarvelo::estimation
