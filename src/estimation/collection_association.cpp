/*
 * Matches observations of a collection, all at one epoch, to satellites through their predicted
 * TEME states. collection_visibility and collection_association test a single satellite: one
 * prediction, a field-of-view check, then a graded residual per observation in parallel, keeping
 * the lowest score. collection_association_report does this for a constellation: it predicts and
 * filters satellites in parallel, scores every observation against every visible one, and hands
 * all scored pairs to assign_associations. cached_association_reports serves many collections from
 * each satellite's cached ephemeris, grouping collections by epoch so the cache is read once per
 * epoch.
 */
#include "estimation/collection_association.hpp"

#include <fmt/format.h>

#include <map>
#include <variant>

#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

constexpr const char* target = "tarvelo::estimation::observation_collection";
constexpr auto TEME = frames::ReferenceFrame::TEME;

using States = std::map<std::string, elements::CartesianState>;
using Scored = std::vector<bodies::ScoredAssociation>;

}  // namespace

// A failed prediction counts as not visible rather than as an error.
bool collection_visibility(const bodies::ObservationCollection& collection, const bodies::Satellite& satellite) {
    const auto state = satellite.get_state_at_epoch_shared(collection.epoch, TEME);
    return state && collection.in_view(state->position);
}

std::expected<std::optional<bodies::ObservationAssociation>, std::string> collection_association(
    const bodies::ObservationCollection& collection, const bodies::Satellite& satellite) {
    const auto state = satellite.get_state_at_epoch_shared(collection.epoch, TEME);
    if (!state) return std::unexpected(state.error().message());
    // A satellite out of view yields an empty result; only a failed prediction or TEME conversion
    // is an error.
    if (!collection.in_view(state->position)) return std::optional<bodies::ObservationAssociation>{};
    using Item = std::variant<std::monostate, bodies::ScoredAssociation, std::string>;
    // Each observation yields monostate when no residual or grade forms, a scored association, or
    // the TEME conversion's error message.
    auto items = parallel::parallel_map<Item>(collection.observations.size(), [&](std::size_t i) -> Item {
        auto teme = collection.observations[i].to_teme();
        if (!teme) return teme.error().message();
        auto residual = bodies::ObservationResidual::from_expected_state(*teme, *state);
        if (!residual) return std::monostate{};
        const auto grade = bodies::grade_residual(*residual);
        if (!grade) return std::monostate{};
        return bodies::ScoredAssociation{{std::move(*residual), teme->id, satellite.id, grade->confidence},
                                         grade->score};
    });
    // The lowest score wins and the strict < keeps the earlier observation on ties; the first
    // error in observation order is returned even if other observations scored.
    std::optional<bodies::ScoredAssociation> best;
    for (auto& item : items) {
        if (auto* error = std::get_if<std::string>(&item)) return std::unexpected(*error);
        if (auto* scored = std::get_if<bodies::ScoredAssociation>(&item))
            if (!best || scored->score < best->score) best = std::move(*scored);
    }
    if (!best) return std::optional<bodies::ObservationAssociation>{};
    return std::optional(std::move(best->association));
}

std::expected<bodies::CollectionAssociationReport, std::string> collection_association_report(
    const bodies::ObservationCollection& collection, const bodies::Constellation& constellation) {
    TARVELO_DEBUG(target, "Associating collection {} with {} observations to {} satellites", collection.id,
                  collection.observations.size(), constellation.satellites.size());
    // Sorted keys fix the order of predicted so it pairs back to keys by index after the parallel
    // map.
    const std::vector<std::string> keys = constellation.sorted_keys();
    auto predicted = parallel::parallel_map<std::optional<elements::CartesianState>>(keys.size(), [&](std::size_t i) {
        // A satellite that cannot be predicted is logged and skipped, so one member does not fail
        // the report.
        auto state = constellation.satellites.at(keys[i]).get_state_at_epoch_shared(collection.epoch, TEME);
        if (!state) {
            TARVELO_DEBUG(target, "Skipping satellite {} during visibility filtering: {}", keys[i],
                          state.error().message());
            return std::optional<elements::CartesianState>{};
        }
        if (!collection.in_view(state->position)) return std::optional<elements::CartesianState>{};
        return std::optional(std::move(*state));
    });
    // visible is a std::map, so the loop below grades satellites in key order.
    States visible;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (predicted[i]) visible.emplace(keys[i], std::move(*predicted[i]));

    using Item = std::variant<Scored, std::string>;
    auto items = parallel::parallel_map<Item>(collection.observations.size(), [&](std::size_t i) -> Item {
        auto teme = collection.observations[i].to_teme();
        if (!teme) return teme.error().message();
        Scored found;
        const auto& tag = teme->observed_satellite_id;
        // A tagged observation is first matched to its tagged satellite through
        // associate_observation; a tag naming a satellite out of view adds nothing here.
        if (tag) {
            if (const auto entry = visible.find(*tag); entry != visible.end()) {
                auto tagged = bodies::associate_observation(*teme, entry->first, entry->second);
                if (tagged && *tagged) found.push_back(std::move(**tagged));
            }
        }
        for (const auto& [key, state] : visible) {
            // The tagged satellite is skipped so it is not scored twice.
            if (tag && key == *tag) continue;
            auto residual = bodies::ObservationResidual::from_expected_state(*teme, state);
            if (!residual) continue;
            const auto grade = bodies::grade_residual(*residual);
            if (!grade) continue;
            found.push_back({{std::move(*residual), teme->id, key, grade->confidence}, grade->score});
        }
        return found;
    });
    // Pairs are concatenated in observation order; the first observation whose TEME conversion
    // failed ends the report.
    Scored all;
    for (auto& item : items) {
        if (auto* error = std::get_if<std::string>(&item)) return std::unexpected(*error);
        auto& found = std::get<Scored>(item);
        std::move(found.begin(), found.end(), std::back_inserter(all));
    }
    return bodies::assign_associations(collection.observations, all);
}

std::expected<std::vector<bodies::CollectionAssociationReport>, std::string> cached_association_reports(
    const bodies::Constellation& constellation, const std::vector<bodies::ObservationCollection>& collections) {
    // Uses every constellation member in sorted key order.
    return cached_association_reports(constellation, constellation.sorted_keys(), collections);
}

std::expected<std::vector<bodies::CollectionAssociationReport>, std::string> cached_association_reports(
    const bodies::Constellation& constellation, const std::vector<std::string>& keys,
    const std::vector<bodies::ObservationCollection>& collections) {
    // One group per distinct epoch, in ascending epoch order, each with its collections in list order.
    std::map<time::ModifiedJulianDate, std::vector<std::size_t>> by_epoch;
    // Example: collections at epochs B, A, B give groups A: {1} and B: {0, 2}.
    for (std::size_t i = 0; i < collections.size(); ++i) by_epoch[collections[i].epoch].push_back(i);
    std::vector<std::pair<time::ModifiedJulianDate, std::vector<std::size_t>>> groups(by_epoch.begin(),
                                                                                       by_epoch.end());

    using Entry = std::expected<bodies::CollectionAssociationReport, std::string>;
    // Each slot starts as an empty error and is overwritten by the one group holding its index, so
    // parallel groups never write the same slot.
    std::vector<Entry> entries(collections.size(), std::unexpected(std::string()));
    parallel::parallel_for(groups.size(), [&](std::size_t g) {
        const auto& [epoch, members] = groups[g];
        // One state per member per distinct epoch, however many collections share it.
        States table;
        std::size_t missing = 0;
        for (const auto& key : keys) {
            const auto& cache = constellation.satellites.at(key).ephemeris;
            // A member with no cache, or no cached state at this epoch, counts as missing; nothing
            // is propagated.
            auto state = cache ? cache->get_state_at_epoch(epoch) : std::nullopt;
            if (state)
                table.emplace(key, std::move(*state));
            else
                ++missing;
        }
        // Any missing state fails every collection at this epoch with the same message, while
        // other epochs still run.
        if (missing != 0) {
            const std::string error =
                fmt::format("{} satellites missing cached states at association epoch {}", missing, epoch.to_iso());
            for (const std::size_t i : members) entries[i] = std::unexpected(error);
            return;
        }
        // Collections sharing the epoch are associated in parallel against the same read-only
        // table.
        auto reports = parallel::parallel_map<Entry>(members.size(), [&](std::size_t k) -> Entry {
            auto report = bodies::associate_catalog(collections[members[k]], table);
            if (!report) return std::unexpected(report.error().message());
            return std::move(*report);
        });
        for (std::size_t k = 0; k < members.size(); ++k) entries[members[k]] = std::move(reports[k]);
    });
    std::vector<bodies::CollectionAssociationReport> out;
    out.reserve(entries.size());
    // Results keep the input collection order whatever the grouping; the first failure in that
    // order is returned.
    for (auto& entry : entries) {
        if (!entry) return std::unexpected(entry.error());
        out.push_back(std::move(*entry));
    }
    return out;
}

}  // namespace tarvelo::estimation
