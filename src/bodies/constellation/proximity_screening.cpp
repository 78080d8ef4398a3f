// Proximity screening: which pairs stay within a distance for the whole window. Pairs are
// listed per index and screened at once, so no list of all pairs is ever held.
#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>

#include "bodies/constellation/member_dispatch.hpp"
#include "bodies/constellation/member_identity.hpp"
#include "bodies/constellation/pair_screening.hpp"
#include "bodies/satellite/pair_sampling.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {

namespace {

using dispatch::LOG_TARGET;
using dispatch::seconds_since;

using ProximityResult = std::expected<ProximityReport, PropagationError>;

// Each member's TEME state at the window start from its cache; none without one.
std::vector<std::optional<CartesianState>> member_start_states(const MemberList& list,
                                                               const ModifiedJulianDate& start) {
    // Runs on the pool, one task per member, and keeps the list's order, so entry i belongs to
    // list.members[i]. An entry is empty when that member's cache has no state at start.
    return parallel::parallel_map<std::optional<CartesianState>>(list.size(), [&](std::size_t i) {
        const Satellite& member = *list.members[i];
        return cached_ephemeris_state(member.performance_priority(), member.ephemeris.get(), start);
    });
}

// Overwrites both ids on every event in place, replacing whatever ids the pair report gave; an
// empty list is left untouched.
void name_events(std::vector<ProximityEvent>& events, std::string_view primary, std::string_view secondary) {
    for (auto& event : events) {
        event.primary_id = std::string(primary);
        event.secondary_id = std::string(secondary);
    }
}

// What one left index yields: the events of all its screened partners, and the error text of each
// partner whose report failed. Each task fills its own record, so tasks share nothing until the
// merge.
struct ProximityIndexOutcome {
    std::vector<ProximityEvent> events;
    std::vector<std::string> failures;
};

}  // namespace

std::expected<ProximityReport, PropagationError> Constellation::get_proximity_report_vs_many(
    Constellation* other, const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold,
    DevicePreference device) {
    // Screening a constellation against itself becomes the pairwise case, with a single member
    // list instead of two sides.
    if (other == this) other = nullptr;
    if (auto valid = validate_screen(start, end, distance_threshold); !valid) return std::unexpected(valid.error());
    // Events name both satellites by their own ids, or by their keys where an id does not tell
    // them apart.
    const auto names = check_screened_sides(MemberName::SatelliteId, *this, other);
    if (!names) return std::unexpected(names.error());
    const auto sides = screening_sides(*this, other, start, end, device);
    if (!sides) return std::unexpected(sides.error());
    if (other) {
        TARVELO_INFO(LOG_TARGET, "Screening {} satellites against {} satellites for proximity events",
                     satellites.size(), other->satellites.size());
    } else {
        TARVELO_INFO(LOG_TARGET, "Screening {} satellites for pairwise proximity events", satellites.size());
    }
    const MemberList& left = sides->left;
    const MemberList* right = sides->right();
    // With right null, partners() gives the left list again, so a partner index j always indexes
    // other_list.
    const MemberList& other_list = sides->partners();

    const std::size_t n = left.size();
    // The first pass only counts each index's partners, in parallel, for the log; the screening
    // pass rebuilds the lists instead of storing them.
    const auto counts = parallel::parallel_map<std::size_t>(
        n, [&](std::size_t i) { return partners_for_index(left, right, distance_threshold, i).size(); });
    std::size_t passed = 0;
    for (auto c : counts) passed += c;
    if (right) {
        // Cross case: every left member against every right member. Example: 3 against 4 gives 12
        // candidates; if 5 pass and 1 left member is shared, 7 were dropped and 6 of them are
        // logged as filtered by radius.
        const std::size_t total = n * right->size();
        // Pairs of one object on both sides are not screened (one_object).
        std::set<std::string_view> right_ids;
        for (const Satellite* member : right->members) right_ids.insert(member->id);
        // Counts left members that also sit on the right, either by key in the other constellation
        // or by id. Each adds at most one, and these one-object pairs are taken out of the
        // filtered count.
        std::size_t shared = 0;
        for (std::size_t i = 0; i < n; ++i)
            shared += other->satellites.contains(left.keys[i]) || right_ids.contains(left.members[i]->id) ? 1 : 0;
        // Both subtractions stop at zero because the counts are unsigned.
        const std::size_t filtered = total > passed ? total - passed : 0;
        TARVELO_INFO(LOG_TARGET, "{} total candidate pairs", total);
        TARVELO_INFO(LOG_TARGET, "{} pairs filtered by radius bounds", filtered > shared ? filtered - shared : 0);
        TARVELO_INFO(LOG_TARGET, "{} pairs passed initial filter", passed);
    } else {
        // The pairwise case reports against n(n-1)/2 unordered pairs, and 0 with fewer than two
        // members.
        TARVELO_INFO(LOG_TARGET, "{} of {} pairwise pairs passed radius filter", passed, n < 2 ? 0 : n * (n - 1) / 2);
    }
    // The timing covers the start states and the screening, not the counting pass.
    const auto t0 = std::chrono::steady_clock::now();
    const auto left_starts = member_start_states(left, start);
    const auto right_starts = right ? member_start_states(*right, start) : std::vector<std::optional<CartesianState>>{};
    // In the pairwise case the partners are left members, so their start states are left_starts.
    const auto& other_starts = right ? right_starts : left_starts;

    const auto outcomes = parallel::parallel_map<ProximityIndexOutcome>(n, [&](std::size_t i) {
        ProximityIndexOutcome outcome;
        for (const auto j : partners_for_index(left, right, distance_threshold, i)) {
            // Apart at the start means not within the threshold for the whole window.
            const auto& sa = left_starts[i];
            const auto& sb = other_starts[j];
            // A pair is skipped only when both start states exist; with either missing, the full
            // report decides. Example: with a threshold of 5 km, a pair 7 km apart at start is
            // skipped.
            if (sa && sb && (sa->position.to_eigen() - sb->position.to_eigen()).norm() > distance_threshold) continue;
            auto report = get_proximity_report(*left.members[i], *other_list.members[j], start, end,
                                               distance_threshold);
            // A failed pair is recorded and screening goes on; it is counted and logged after the
            // merge, never returned as an error.
            if (!report) {
                outcome.failures.push_back(report.error().message());
                continue;
            }
            name_events(report->events, (*names)(left.keys[i], *left.members[i]),
                        (*names)(other_list.keys[j], *other_list.members[j]));
            outcome.events.insert(outcome.events.end(), report->events.begin(), report->events.end());
        }
        return outcome;
    });

    // Outcomes merge in left-index order, so events are grouped by left member and, within each,
    // by partner order.
    ProximityReport report{{}, start, end, distance_threshold};
    std::size_t skipped = 0;
    for (const auto& outcome : outcomes) {
        report.events.insert(report.events.end(), outcome.events.begin(), outcome.events.end());
        // Each failure counts once, and its text goes only to the debug log.
        for (const auto& failure : outcome.failures) {
            ++skipped;
            TARVELO_DEBUG(LOG_TARGET, "Skipped a proximity pair because {}", failure);
        }
    }
    TARVELO_INFO(LOG_TARGET, "Generated {} proximity events in {:.3}s", report.events.size(), seconds_since(t0));
    if (skipped) TARVELO_INFO(LOG_TARGET, "Skipped {} pairs in proximity screening", skipped);
    return report;
}

std::expected<ProximityReport, PropagationError> Constellation::get_proximity_report_vs_one(
    Satellite& external, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    double distance_threshold) const {
    if (auto valid = validate_screen(start, end, distance_threshold); !valid) return std::unexpected(valid.error());
    // Events name both satellites by their own ids (a member by its key where its id does not tell
    // it apart); a member under the external's id, or the same object under any name, is taken
    // for it and not screened.
    const auto names = check_screened_sides(MemberName::SatelliteId, *this, nullptr, &external);
    if (!names) return std::unexpected(names.error());
    TARVELO_INFO(LOG_TARGET, "Screening {} satellites against satellite {} for proximity events", satellites.size(),
                 external.id);
    // The external satellite must cover the window in TEME before any pair is screened; if it
    // cannot, the whole call fails.
    if (auto covered = ensure_satellite_teme_cover(external, start, end); !covered)
        return std::unexpected(covered.error());
    warn_if_not_teme(start, end);
    // Members are gathered for the window along with their radius bounds, which the filter below
    // compares with the external's.
    const MemberList list = MemberList::of(*this, start, end);
    const auto external_bounds = ephemeris_radius_bounds(external.ephemeris.get());
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A member is kept only if it is not taken for the external (by name or as the same
        // object) and its radius bounds allow coming within the threshold.
        if (!one_object((*names)(list.keys[i], *list.members[i]), *list.members[i], external.id, external) &&
            can_approach(list.bounds[i], external_bounds, distance_threshold))
            candidates.push_back(i);
    }
    TARVELO_INFO(LOG_TARGET, "{} of {} satellites passed radius filter against {}", candidates.size(), list.size(),
                 external.id);
    const auto t0 = std::chrono::steady_clock::now();
    // One task per candidate; results keep candidate order, and events are named only when the
    // report succeeds.
    const auto results = parallel::parallel_map<ProximityResult>(candidates.size(), [&](std::size_t k) {
        const std::size_t i = candidates[k];
        auto found = get_proximity_report(*list.members[i], external, start, end, distance_threshold);
        if (found) name_events(found->events, (*names)(list.keys[i], *list.members[i]), external.id);
        return found;
    });
    ProximityReport report{{}, start, end, distance_threshold};
    std::size_t skipped = 0;
    // Failures are counted and logged at debug level; the report holds only the events of
    // successful candidates.
    for (const auto& result : results) {
        if (!result) {
            ++skipped;
            TARVELO_DEBUG(LOG_TARGET, "Skipped a proximity candidate because {}", result.error().message());
        } else {
            report.events.insert(report.events.end(), result->events.begin(), result->events.end());
        }
    }
    TARVELO_INFO(LOG_TARGET, "Generated {} proximity events from {} satellites in {:.3}s", report.events.size(),
                 candidates.size(), seconds_since(t0));
    if (skipped) TARVELO_INFO(LOG_TARGET, "Skipped {} satellites in proximity screening", skipped);
    return report;
}

}  // namespace tarvelo::bodies
