/*
 * Runs the local search: local_search makes passes over unplaced soft demand and calls place for
 * each. place tries a direct insertion, then moves lifting one or two committed looks, each tried
 * by try_displace on a Trial layered over the committed timelines. A move changes the cadence
 * ledger in place and puts it back from an Undo when it fails. Only a successful move writes
 * state.placements and sets stale, so the next place rebuilds the timelines, indices and screen
 * caches.
 */
#include "events/sensor_schedule/local_search.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "events/sensor_schedule/local_search_state.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace local_search_detail {

const std::vector<std::optional<PlacementCandidate>>& LocalSearchState::candidates(std::size_t d) {
    if (memo.empty()) memo.resize(demand.size());
    auto& entry = memo[d];
    // Each entry is built once, on the demand's first query; with no sensors it stays empty and is
    // returned as is.
    if (!entry.empty() || context.sensors.empty()) return entry;
    const SensorTask& t = task(d);
    for (std::size_t s = 0; s < context.sensors.size(); ++s) {
        const bodies::Sensor& sn = sensor(s);
        entry.push_back(sensor_allowed(t, sn) ? std::optional(pair_candidate(context, sn, t)) : std::nullopt);
        // Every built candidate's track points at the state's one PointingMemo, so computed
        // directions are shared across demands and moves.
        if (entry.back()) entry.back()->line_of_sight.memo = pointing.get();
    }
    return entry;
}

void LocalSearchState::rebuild_timelines() {
    committed.clear();
    cadence = {};
    by_occurrence.clear();
    for (std::size_t i = 0; i < state.placements.size(); ++i) {
        committed[sensor(state.placements[i].sensor_index).id].push_back(look(i));
        cadence.place(task(state.placements[i].demand_index), state.placements[i].start);
        by_occurrence[occurrence_of(task(state.placements[i].demand_index))].push_back(i);
    }
    for (auto& [id, looks] : committed)
        std::ranges::stable_sort(looks, [](const OccupiedInterval& a, const OccupiedInterval& b) { return a.start < b.start; });
    at.clear();
    in_time.clear();
    // Indices are taken once every timeline is sorted; two placements with equal start and end
    // both get the index of the first such look.
    for (std::size_t i = 0; i < state.placements.size(); ++i) {
        at.push_back(position(i));
        in_time.emplace_back(state.placements[i].sensor_index, at[i], i);
    }
    // Tuple order groups entries by sensor, then by timeline index, which the binary search in
    // placements_between needs.
    std::ranges::sort(in_time);
    // These caches hold only while the placements stay as they are, so each rebuild empties them.
    settles.clear();
    spans.clear();
    chains.clear();
    unsettled.clear();
    stale = false;
}

std::size_t LocalSearchState::position(std::size_t i) const {
    const SearchPlacement& p = state.placements[i];
    const auto& looks = committed.at(sensor(p.sensor_index).id);
    // First look not starting before p, then forward to the first with p's end; the walk relies on
    // p's own look being in the timeline.
    auto at = std::ranges::partition_point(looks, [&](const OccupiedInterval& l) { return l.start < p.start; });
    while (!(at->end == p.end)) ++at;
    return static_cast<std::size_t>(at - looks.begin());
}

void LocalSearchState::placements_between(std::size_t s, std::ptrdiff_t first, std::ptrdiff_t last, std::vector<std::size_t>& out) const {
    // A negative last gives an empty range; a negative first is clamped to 0, so first = -1, last
    // = 2 collects indices 0 to 2.
    if (last < 0) return;
    const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first, 0));
    auto it = std::ranges::lower_bound(in_time, std::tuple(s, from, std::size_t{0}));
    for (; it != in_time.end() && std::get<0>(*it) == s && std::get<1>(*it) <= static_cast<std::size_t>(last); ++it)
        out.push_back(std::get<2>(*it));
}

void LocalSearchState::placements_of(const Neighbours& n, std::size_t d, std::vector<std::size_t>& out) const {
    // Each neighbour occurrence number is looked up under d's own source request and task kind;
    // only placements among() accepts are appended.
    for (const auto& occurrence : {n.first, n.second}) {
        if (!occurrence) continue;
        auto key = occurrence_of(task(d));
        std::get<2>(key) = occurrence;
        const auto found = by_occurrence.find(key);
        if (found == by_occurrence.end()) continue;
        for (std::size_t k : found->second)
            if (among(n, d, k)) out.push_back(k);
    }
}

std::size_t LocalSearchState::commit(Trial& trial, std::size_t d, std::size_t s, const Slot& slot) {
    const auto before = [&](const OccupiedInterval& l) { return l.start < slot.start; };
    const std::string& id = sensor(s).id;
    // With no window yet for this sensor, an empty one opens at k, the count of committed looks
    // starting before the slot.
    if (!trial.layer.contains(id)) {
        const auto k = std::ranges::partition_point(trial.base(id), before) - trial.base(id).begin();
        trial.cover(id, k, k);
    }
    auto& w = trial.layer.at(id);
    const auto at = std::ranges::partition_point(w.looks, before);
    // Taken before inserting: the count of window looks starting before the slot, offset by the
    // window's first timeline index w.lo, is the new look's index in the whole timeline.
    const auto index = static_cast<std::size_t>(at - w.looks.begin());
    insert_occupied_interval(w.looks, occupied_interval(candidates(d)[s]->line_of_sight, slot.start, slot.end));
    return w.lo + index;
}

void LocalSearchState::release(Trial& trial, std::size_t s, std::size_t i, std::optional<std::size_t> j) {
    std::vector<std::size_t> mine;
    for (const std::optional<std::size_t> k : {std::optional(i), j})
        if (k && state.placements[*k].sensor_index == s) mine.push_back(*k);
    if (mine.empty()) return;
    const auto [low, high] = std::ranges::minmax(mine, {}, [&](std::size_t k) { return at[k]; });
    // Two looks alike share the first index of the two: the one after it comes along.
    auto& w = trial.cover(sensor(s).id, static_cast<std::ptrdiff_t>(at[low]), static_cast<std::ptrdiff_t>(at[high]) + 2);
    for (std::size_t k : mine) remove_occupied_interval(w.looks, state.placements[k].start, state.placements[k].end);
}

std::optional<std::pair<std::size_t, Slot>> LocalSearchState::best_placement(std::size_t d, Trial& trial,
                                                                             Reaches* reaches) {
    std::optional<std::pair<std::size_t, Slot>> best;
    const auto& each = candidates(d);
    if (reaches) reaches->assign(context.sensors.size(), std::nullopt);
    const CadenceLedger::Limits limits = cadence.limits(task(d));
    for (std::size_t s = 0; s < context.sensors.size(); ++s) {
        if (!each[s]) continue;
        const PlacementCandidate bounded = CadenceLedger::within(*each[s], limits);
        const auto [blocks, offset] = trial.view(sensor(s).id, bounded);
        if (reaches) {
            (*reaches)[s] = reach_of(bounded, blocks);
            // The reach is found in the trial's view of the sensor; adding the view's offset turns
            // it into whole-timeline indices.
            if ((*reaches)[s]) (*reaches)[s]->first += offset, (*reaches)[s]->last += offset;
        }
        const auto found = find_slot(bounded, blocks, sensor(s).steering_constraints);
        if (const auto* slot = std::get_if<Slot>(&found))
            if (!best || slot->start < best->second.start) best.emplace(s, *slot);
    }
    return best;
}

Reaches LocalSearchState::reaches_without(std::size_t d, std::size_t i) {
    Reaches reaches(context.sensors.size());
    const auto& each = candidates(d);
    const CadenceLedger::Limits limits = cadence.limits(task(d));
    // A trial with no layer reads the committed timelines directly, so nothing is copied.
    const Trial whole{committed, {}};
    for (std::size_t s = 0; s < context.sensors.size(); ++s) {
        if (!each[s]) continue;
        auto reach = reach_of(CadenceLedger::within(*each[s], limits), whole.base(sensor(s).id));
        if (reach && state.placements[i].sensor_index == s) {
            const auto k = static_cast<std::ptrdiff_t>(at[i]);
            // Indices past i shift down once i is gone: with i at index 2 and a reach of [3, 6],
            // the reach becomes [2, 5].
            if (k <= reach->first) --reach->first;
            if (k < reach->last) --reach->last;
        }
        reaches[s] = reach;
    }
    return reaches;
}

bool LocalSearchState::try_direct(std::size_t x, Reaches& reaches) {
    Trial trial{committed, {}};
    // The reaches are filled even when no slot is found; place uses them to choose the looks near
    // x.
    const auto slot = best_placement(x, trial, &reaches);
    if (!slot) return false;
    state.placements.push_back({x, slot->first, slot->second.start, slot->second.end});
    return true;
}

LocalSearchState::Undo LocalSearchState::undo_of(std::size_t x, std::size_t i, std::optional<std::size_t> j) const {
    Undo undo;
    // Each entry holds a demand's ledger start before the move; restore walks them in reverse, so
    // where two demands share an entry the value recorded first is left.
    const auto keep = [&](std::size_t d) { undo.emplace_back(d, cadence.start_of(task(d))); };
    keep(state.placements[i].demand_index);
    if (j) keep(state.placements[*j].demand_index);
    keep(x);
    return undo;
}

void LocalSearchState::open_at(Trial& trial, std::size_t s, const ModifiedJulianDate& start) {
    const std::string& id = sensor(s).id;
    // Without a window here, commit opens one at this same point, so nothing is done; with one, it
    // is made to cover position k too.
    if (!trial.layer.contains(id)) return;
    const auto& all = trial.base(id);
    const auto k = std::ranges::partition_point(all, [&](const OccupiedInterval& l) { return l.start < start; }) - all.begin();
    trial.cover(id, k, k);
}

bool LocalSearchState::try_displace(std::size_t x, std::size_t i, std::optional<std::size_t> j, const Replay* r) {
    Trial trial{committed, {}};
    const std::size_t si = state.placements[i].sensor_index;
    // Releasing on i's sensor also drops j when it shares that sensor; otherwise j is released on
    // its own sensor below.
    release(trial, si, i, j);
    if (j && state.placements[*j].sensor_index != si) release(trial, state.placements[*j].sensor_index, i, j);
    const std::size_t di = state.placements[i].demand_index;
    const Undo undo = undo_of(x, i, j);
    // The lifted demands leave the ledger before any search, so x's bounds no longer count their
    // occurrences.
    cadence.lift(task(di));
    if (j) cadence.lift(task(state.placements[*j].demand_index));
    const auto failed = [&] {
        restore(undo);
        return false;
    };
    // known: x's search here is the replay's, so its slot is reused unsearched; only a replay
    // whose last search found no slot is used.
    const bool known = r && j && !r->placed && x_search_kept(x, i, *j, *r);
    const auto fx = known ? r->x_slot : best_placement(x, trial);
    if (!fx) return failed();
    // A failure recorded for the same lifted looks, slot and cadence decides this move without any
    // search.
    const auto key = unsettled_key(x, i, j, *fx);
    if (key && unsettled.contains(*key)) return failed();
    // Once x holds its slot, a failed search of a lifted demand is recorded under the move's key,
    // when it has one.
    const auto unsettles = [&] {
        if (key) unsettled.insert(*key);
        return failed();
    };
    // A reused slot came from the replay's trial, so the window a search there would have opened
    // is opened first.
    if (known) open_at(trial, fx->first, fx->second.start);
    commit(trial, x, fx->first, fx->second);
    cadence.place(task(x), fx->second.start);
    const auto fi = best_placement(di, trial);
    if (!fi) return unsettles();
    // With x's search reused, i's demand landing exactly back leaves j's search as the replay's,
    // which failed, so the move fails here.
    if (known && lands_where(i, *fi) && !(fx->second.start == state.placements[i].start)) return unsettles();
    std::optional<std::pair<std::size_t, Slot>> fj;
    if (j) {
        commit(trial, di, fi->first, fi->second);
        cadence.place(task(di), fi->second.start);
        fj = best_placement(state.placements[*j].demand_index, trial);
        if (!fj) return unsettles();
    }
    // Placements are written only after every search succeeded; no Undo is applied, so the ledger
    // keeps the starts placed during the move.
    state.placements[i] = {di, fi->first, fi->second.start, fi->second.end};
    if (j) state.placements[*j] = {state.placements[*j].demand_index, fj->first, fj->second.start, fj->second.end};
    state.placements.push_back({x, fx->first, fx->second.start, fx->second.end});
    return true;
}

std::optional<LocalSearchState::Unsettled> LocalSearchState::unsettled_key(std::size_t x, std::size_t i,
                                                                           std::optional<std::size_t> j,
                                                                           const std::pair<std::size_t, Slot>& slot) const {
    // No key for x outside a cadence, or when i or j shares x's cadence: x's ledger entry may then
    // bound them, so the failure would not carry over.
    const auto chain = CadenceLedger::key_of(task(x));
    if (!chain) return std::nullopt;
    for (const std::optional<std::size_t> k : {std::optional(i), j})
        if (k && CadenceLedger::same_cadence(task(x), task(state.placements[*k].demand_index))) return std::nullopt;
    // The key leaves x out, so another revisit of the cadence taking the same slot in the same
    // move finds this failure.
    return Unsettled{i, j, slot.first, slot.second.start, slot.second.end, *chain};
}

const LocalSearchState::Replay& LocalSearchState::replay_for(std::size_t x, std::size_t i, std::map<std::size_t, Replay>& replays) {
    auto found = replays.find(i);
    // A replay is computed once per placement i and kept in the map the caller holds for one call
    // of place.
    if (found == replays.end()) found = replays.emplace(i, replay(x, i)).first;
    return found->second;
}

LocalSearchState::Replay LocalSearchState::replay(std::size_t x, std::size_t i) {
    const std::size_t di = state.placements[i].demand_index;
    const bool frees_x = fits_without(x, i);
    const Undo undo = undo_of(x, i, std::nullopt);
    Replay r{Trial{committed, {}}};
    release(r.trial, state.placements[i].sensor_index, i, std::nullopt);
    cadence.lift(task(di));
    r.x_neighbours = cadence.neighbours(task(x));
    r.x_limits = cadence.limits(task(x));
    if (frees_x) {
        r.x_slot = best_placement(x, r.trial, &r.x_reach);
    } else {
        r.x_reach = reaches_without(x, i);
    }
    if (r.x_slot) {
        r.x_at = commit(r.trial, x, r.x_slot->first, r.x_slot->second);
        cadence.place(task(x), r.x_slot->second.start);
        r.i_neighbours = cadence.neighbours(task(di));
        r.i_limits = cadence.limits(task(di));
        // placed records only whether i's demand found a slot beside x; the ledger is then put
        // back, while r.trial keeps x's look.
        r.placed = best_placement(di, r.trial, &r.i_reach).has_value();
    }
    restore(undo);
    return r;
}

bool LocalSearchState::place(std::size_t x, const Narrowing* only) {
    const auto lifts_marked = [&](std::size_t i, std::optional<std::size_t> j) { return !only || only->must_try(i, j); };
    if (stale) rebuild_timelines();
    if (out_of_reach(x)) return false;
    Reaches reach;
    // The assignment sets stale and yields true, so the next call rebuilds the timelines with the
    // new placement.
    if (try_direct(x, reach)) return stale = true;
    const std::size_t n = state.placements.size();
    std::vector<std::size_t> close;
    placements_of(cadence.neighbours(task(x)), x, close);
    placements_read(reach, close);
    std::ranges::sort(close);
    close.erase(std::unique(close.begin(), close.end()), close.end());
    const Neighbours neighbours = cadence.neighbours(task(x));
    std::vector<bool> near(n);
    std::vector<std::size_t> freed;
    for (std::size_t i : close) {
        const auto& r = reach[state.placements[i].sensor_index];
        // near: the look bounds x as a cadence neighbour or sits at an index x's search read;
        // freed: lifting it alone can give x a place.
        near[i] = among(neighbours, x, i) || (r && r->reads(static_cast<std::ptrdiff_t>(at[i])));
        if (near[i] && fits_without(x, i)) freed.push_back(i);
    }
    // The replay of a freed look is its one-look move: the move is made only where it succeeds.
    std::map<std::size_t, Replay> replays;
    for (std::size_t i : freed)
        if (lifts_marked(i, std::nullopt) && replay_for(x, i, replays).placed && try_displace(x, i, std::nullopt))
            return stale = true;
    // The pairs worth a trial, in the order (i, j) of the full walk: a freed look with any
    // other one, and time neighbours on one sensor. Only pairs `hopeless` may pass are listed:
    // with a freed look, those with a near look or one its replay reads, and when x found a
    // slot in that replay, the looks before it that `partners_before` finds.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i : freed) {
        const Replay& r = replay_for(x, i, replays);
        std::vector<std::size_t> partners;
        if (r.x_slot) partners_before(x, i, r, partners);
        // A near look k pairs with i as (min, max), and `hopeless` rules the pair out when
        // the replay of the first look failed and the second is not one it touches.
        for (std::size_t k : close) {
            if (!near[k] || k == i) continue;
            const auto [first, second] = std::minmax(i, k);
            // The pair's replay is that of its smaller index, reusing i's own when i is the
            // smaller.
            const Replay& rf = first == i ? r : replay_for(x, first, replays);
            if (rf.placed || touches(x, first, rf, second)) partners.push_back(k);
        }
        // Also paired: x's neighbours and read looks in i's replay, and, when x found a slot
        // there, those of i's demand.
        placements_of(r.x_neighbours, x, partners);
        placements_read(r.x_reach, partners);
        if (r.x_slot) {
            placements_of(r.i_neighbours, state.placements[i].demand_index, partners);
            placements_read(r.i_reach, partners);
        }
        for (std::size_t j : partners)
            if (j != i) pairs.emplace_back(std::min(i, j), std::max(i, j));
    }
    for (std::size_t i : close) {
        if (!near[i]) continue;
        // i's own entry in the time order; the entries before and after it on the same sensor are
        // its time neighbours.
        const auto me = std::ranges::lower_bound(in_time, std::tuple(state.placements[i].sensor_index, at[i], i));
        if (me != in_time.begin() && std::get<0>(*std::prev(me)) == std::get<0>(*me))
            pairs.emplace_back(std::minmax(std::get<2>(*std::prev(me)), i));
        if (std::next(me) != in_time.end() && std::get<0>(*std::next(me)) == std::get<0>(*me))
            pairs.emplace_back(std::minmax(std::get<2>(*std::next(me)), i));
    }
    // Pairs a narrowing does not mark are dropped, then sorted into (i, j) order with duplicates
    // removed, as the full walk tries them.
    std::erase_if(pairs, [&](const auto& pair) { return !lifts_marked(pair.first, pair.second); });
    std::ranges::sort(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k % 64 == 0) parallel::checkpoint();
        const auto [p, q] = pairs[k];
        if (hopeless(x, p, q, near, replays)) continue;
        const auto found = replays.find(q);
        // q's replay is handed over when one exists, so try_displace may reuse x's slot from it.
        if (try_displace(x, p, q, found == replays.end() ? nullptr : &found->second)) return stale = true;
    }
    return false;
}

}  // namespace local_search_detail

GreedySchedule local_search(GreedySchedule greedy, const SolveContext& context, const std::vector<DemandTask>& demand) {
    const std::uint32_t cap = context.options.local_search_pass_cap;
    // A cap of 0 turns the search off and returns the greedy schedule as given.
    if (cap == 0) return greedy;
    local_search_detail::LocalSearchState search{context, demand, reconstruct(greedy, context, demand), {}, {}, {}};
    bool changed = false;
    for (std::uint32_t pass = 0; pass < cap; ++pass) {
        std::vector<std::size_t> targets;
        // Targets are fixed at the start of each pass: unplaced demand outside the hard band that
        // is eligible, each tried once per pass.
        for (std::size_t d : search.state.unplaced)
            if (!in_hard_band(demand[d].task, context.options.hard_band_cutoff) && search.state.eligible[d])
                targets.push_back(d);
        if (targets.empty()) break;
        bool improved = false;
        std::optional<std::size_t> failed;  // the last target searched in vain, nothing moved since
        for (std::size_t k = 0; k < targets.size(); ++k) {
            parallel::checkpoint(static_cast<double>(k) / static_cast<double>(targets.size()));
            const std::size_t x = targets[k];
            // A skipped target leaves failed as it was, so the revisits after it are compared with
            // the same failed search.
            if (failed && search.repeats(*failed, x)) continue;
            const auto only = failed ? search.narrowed(*failed, x) : std::nullopt;
            if (!search.place(x, only ? &*only : nullptr)) {
                failed = x;
                continue;
            }
            failed.reset();
            // A placed demand leaves the unplaced list at once; the pass goes on over its fixed
            // targets.
            std::erase(search.state.unplaced, x);
            improved = true;
        }
        // Passes end when one places nothing, the targets run out or the cap is reached.
        if (!improved) break;
        changed = true;
    }
    if (!changed) return greedy;
    // The schedule is rebuilt from the search state only when some pass placed a demand.
    return rebuild(search.state, context, demand);
}

}  // namespace tarvelo::events
