// Ephemerides of many members for reports, routed by state source like the cache fill but
// written into the result instead of the members.
#include <algorithm>
#include <iterator>

#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/member_dispatch.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {

namespace {

using dispatch::LOG_TARGET;
using dispatch::Member;
using propagation::BatchOutcome;

// The first state's frame stands for the whole arc, and an empty arc counts as not TEME.
bool is_teme_batch_arc(const elements::Ephemeris& e) {
    return !e.states.empty() && e.states.front().reference_frame == frames::ReferenceFrame::TEME;
}

}  // namespace

// Rows handed over by batches come first, in the order the batches deliver them, followed by the
// members left over. So the output order need not follow `members`.
std::vector<BatchOutcome> Constellation::batch_ephemeris(std::span<const Member> members,
                                                         const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                         const time::TimeSpan& step, DevicePreference device) {
    std::vector<BatchOutcome> out;
    out.reserve(members.size());
    dispatch::Hooks hooks;
    // Each group's rows are moved into `out` as soon as its batch finishes.
    hooks.take_rows = [&](dispatch::MemberGroup, std::vector<BatchOutcome>& rows) { std::ranges::move(rows, std::back_inserter(out)); };
    // On success this yields the members no batch handled, and on failure an error for the whole
    // run.
    auto rest = dispatch::run_batches(members, {start, end, step, frames::ReferenceFrame::TEME, device}, hooks);
    if (!rest) {
        // A run-level error becomes the outcome of each member in `members`.
        for (const auto& member : members) out.push_back({member.first, std::unexpected(rest.error())});
        return out;
    }
    // An explicit GPU request is not retried on the CPU. Each leftover gets a Generic error
    // carrying its batch failure text, or a default text when there is none.
    if (device == DevicePreference::GPU) {
        for (const auto& left : *rest)
            out.push_back({left.member->first,
                           std::unexpected(propagation::PropagationError::with_text(
                               propagation::PropagationErrorKind::Generic,
                               left.batch_failure.value_or("explicit GPU propagation did not handle satellite")))});
        return out;
    }
    auto computed = parallel::parallel_map<BatchOutcome>(rest->size(), [&](std::size_t i) -> BatchOutcome {
        const Member& member = *(*rest)[i].member;
        // The member is reached through a const pointer, so the cache is built on a window clone
        // and the constellation's own caches stay untouched.
        auto copy = member.second->clone_for_window(start, end);
        auto cached = copy.cache_ephemeris(start, end, step, frames::ReferenceFrame::TEME);
        if (!cached) return {member.first, std::unexpected(std::move(cached.error()))};
        // The clone's cached arc is copied into the outcome because the clone itself is discarded.
        return {member.first, elements::Ephemeris(**cached)};
    });
    std::ranges::move(computed, std::back_inserter(out));
    return out;
}

// Serves the members' own caches only when three things hold: the recorded window contains the
// request, the cache is TEME, and every member covers it. Otherwise the whole window is
// re-propagated in TEME and the result is not stored.
std::vector<ServedEphemeris> Constellation::get_ephemeris(const ModifiedJulianDate& start,
                                                          const ModifiedJulianDate& end,
                                                          const time::TimeSpan& step) const {
    // Needs a recorded window. Members whose caches happen to cover the request are not served
    // without one.
    const bool window = cache_start && cache_end && *cache_start <= start && end <= *cache_end;
    // Comparing an empty optional with TEME is false, so without a recorded frame every member's
    // arc is checked instead. A missing or empty cache passes that check.
    const bool teme = cache_frame == frames::ReferenceFrame::TEME ||
                      (!cache_frame && std::ranges::all_of(satellites, [](const auto& m) {
                           const auto& e = m.second.ephemeris;
                           return !e || e->states.empty() || is_teme_batch_arc(*e);
                       }));
    // A single uncovered member sends every member through re-propagation.
    const bool every_member_covered = std::ranges::all_of(
        satellites, [&](const auto& m) { return ephemeris_covers(m.second.ephemeris.get(), start, end); });
    std::vector<ServedEphemeris> served;
    served.reserve(satellites.size());
    if (window && teme && every_member_covered) {
        for (const auto& [key, member] : satellites) served.push_back({key, member.ephemeris});
        return served;
    }
    if (has_non_teme_covering_cache(start, end))
        TARVELO_WARN(LOG_TARGET,
                     "Constellation {} ephemeris cache covers the report window but is not in TEME; the bulk-ephemeris "
                     "/ plot / coverage / placement reports return TEME, so the covering non-TEME cache is not served "
                     "and the window is re-propagated in TEME and discarded on every call. Re-cache the constellation "
                     "in ReferenceFrame::TEME to serve it directly.",
                     id);
    std::vector<Member> members;
    for (const auto& [key, member] : satellites) members.emplace_back(key, &member);
    // Auto sends batches to a GPU where one serves and the rest to the CPU. A failed member keeps
    // only its error message.
    for (auto& row : batch_ephemeris(members, start, end, step, DevicePreference::Auto)) {
        if (row.outcome) served.push_back({std::move(row.satellite_id), std::move(*row.outcome)});
        else served.push_back({std::move(row.satellite_id), row.outcome.error().message()});
    }
    return served;
}

// Turns each served outcome into a shared arc. Failures are logged and left out, cached arcs are
// passed through as they are, and fresh arcs are moved into new shared pointers.
std::vector<std::pair<std::string, std::shared_ptr<const elements::Ephemeris>>> Constellation::served_arcs(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) const {
    auto served = get_ephemeris(start, end, step);
    std::vector<std::pair<std::string, std::shared_ptr<const elements::Ephemeris>>> arcs;
    arcs.reserve(served.size());
    for (auto& entry : served) {
        if (auto* failure = std::get_if<std::string>(&entry.outcome)) {
            TARVELO_DEBUG(LOG_TARGET, "Skipped satellite in ephemeris generation: {}", *failure);
        } else if (auto* cached = std::get_if<ServedEphemeris::Cached>(&entry.outcome)) {
            arcs.emplace_back(std::move(entry.key), std::move(*cached));
        } else {
            arcs.emplace_back(std::move(entry.key), std::make_shared<const elements::Ephemeris>(
                                                        std::move(std::get<elements::Ephemeris>(entry.outcome))));
        }
    }
    // Counts only the failures, since every success adds exactly one arc.
    const std::size_t skipped = served.size() - arcs.size();
    if (skipped)
        TARVELO_WARN(LOG_TARGET, "Ephemeris generation: {}/{} satellites succeeded, {} skipped", arcs.size(),
                     served.size(), skipped);
    else
        TARVELO_INFO(LOG_TARGET, "Ephemeris generation: {}/{} satellites succeeded", arcs.size(), served.size());
    return arcs;
}

std::vector<std::shared_ptr<const elements::Ephemeris>> Constellation::collect_ephemerides(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) const {
    auto arcs = served_arcs(start, end, step);
    // Sorts by key (the pair's first member) so the arcs come out in ascending key order.
    std::ranges::sort(arcs, {}, &decltype(arcs)::value_type::first);
    std::vector<std::shared_ptr<const elements::Ephemeris>> out;
    out.reserve(arcs.size());
    for (auto& [key, arc] : arcs) out.push_back(std::move(arc));
    return out;
}

}  // namespace tarvelo::bodies
