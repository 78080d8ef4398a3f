/*
 * Scores one observation against every satellite. The observation is converted to TEME, and each
 * satellite is predicted at its epoch on the worker pool into one of three outcomes: skipped,
 * nothing, or a scored association. The scored ones are sorted by score and stripped to plain
 * associations.
 */
#include "estimation/observation_associations.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

constexpr const char* association_log_target = "tarvelo::estimation::observation";

// Why a satellite could not be predicted, kept for the debug log after the pool finishes.
struct Skipped {
    std::string reason;
};
using Item = std::variant<std::monostate, Skipped, bodies::ScoredAssociation>;

}  // namespace

std::expected<std::vector<bodies::ObservationAssociation>, std::string> get_associations(
    const bodies::Observation& observation, const bodies::Constellation& constellation) {
    auto teme = observation.to_teme();
    if (!teme) return std::unexpected(teme.error().message());
    const std::size_t total = constellation.satellites.size();
    TARVELO_INFO(association_log_target, "Associating observation {} to {} satellites", observation.id, total);

    // Worker index i always maps to the i-th sorted key, so equal scores end up in ascending key
    // order.
    const std::vector<std::string> keys = constellation.sorted_keys();
    const auto& epoch = teme->topocentric_state.epoch;
    auto items = parallel::parallel_map<Item>(keys.size(), [&](std::size_t i) -> Item {
        const bodies::Satellite& satellite = constellation.satellites.at(keys[i]);
        auto state = satellite.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
        if (!state) return Skipped{state.error().message()};
        auto residual = bodies::ObservationResidual::from_expected_state(*teme, *state);
        // A residual or grade failure is not a skip: it adds nothing and is not counted.
        if (!residual) return std::monostate{};
        const auto grade = bodies::grade_residual(*residual);
        if (!grade) return std::monostate{};
        return bodies::ScoredAssociation{{std::move(*residual), observation.id, keys[i], grade->confidence},
                                         grade->score};
    });

    std::vector<bodies::ScoredAssociation> kept;
    std::size_t skipped = 0;
    for (auto& item : items) {
        if (auto* skip = std::get_if<Skipped>(&item)) {
            TARVELO_DEBUG(association_log_target, "Skipped a satellite during observation association because {}", skip->reason);
            ++skipped;
        } else if (auto* scored = std::get_if<bodies::ScoredAssociation>(&item)) {
            kept.push_back(std::move(*scored));
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        // strong_order gives a total order, which the sort needs, and the stable sort keeps key
        // order among equal scores.
        return std::strong_order(a.score, b.score) < 0;
    });
    std::vector<bodies::ObservationAssociation> out;
    out.reserve(kept.size());
    for (auto& scored : kept) out.push_back(std::move(scored.association));
    TARVELO_INFO(association_log_target, "Generated {} associations from {} satellites", out.size(), total);
    // Only skipped satellites are counted; rejected ones show only as the gap between the two
    // totals.
    if (skipped > 0) TARVELO_INFO(association_log_target, "Skipped {} satellites in association", skipped);
    return out;
}

}  // namespace tarvelo::estimation
