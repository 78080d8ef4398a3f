// The screens of the local search: which moves cannot place the demand, decided without a trial
// from the replays of one-look moves, where lifted demands settle, and which looks a search reads.
#include <algorithm>
#include <map>
#include <numbers>
#include <optional>

#include "events/sensor_schedule/local_search_state.hpp"

namespace tarvelo::events::local_search_detail {

// Tests whether x fits in the gap that removing placement i's look would leave, trying a slot
// between the committed looks on either side of i under x's current cadence limits. When the
// ledger reports that the two tasks bound each other, it returns true with no slot search.
bool LocalSearchState::fits_without(std::size_t x, std::size_t i) {
    if (cadence.bounds(task(x), task(state.placements[i].demand_index))) return true;
    const std::size_t s = state.placements[i].sensor_index;
    const auto& looks = committed.at(sensor(s).id);
    const std::size_t k = at[i];
    // At either end of the timeline the missing neighbour is passed as null, leaving that side
    // open.
    return slot_between(x, cadence.limits(task(x)), s, k > 0 ? &looks[k - 1] : nullptr,
                        k + 1 < looks.size() ? &looks[k + 1] : nullptr)
        .has_value();
}

// Applies the same gap test to a trial timeline: the look at index counts as gone, and only
// index-1 and index+1 bound the slot.
std::optional<Slot> LocalSearchState::slot_freed(std::size_t d, const CadenceLedger::Limits& limits, const Trial& trial,
                                                 std::size_t s, std::ptrdiff_t index) {
    const std::string& id = sensor(s).id;
    const auto size = static_cast<std::ptrdiff_t>(trial.size(id));
    return slot_between(d, limits, s, index > 0 ? &trial.look(id, static_cast<std::size_t>(index - 1)) : nullptr,
                        index + 1 < size ? &trial.look(id, static_cast<std::size_t>(index + 1)) : nullptr);
}

// Tells whether x's recorded search still holds once i and j are lifted: x's limits must equal
// those the replay ran with, and x's reach on i's sensor must not read i's look.
bool LocalSearchState::x_search_kept(std::size_t x, std::size_t i, std::size_t j, const Replay& r) {
    if (!(cadence.limits(task(x)) == r.x_limits)) return false;
    const std::size_t s = state.placements[i].sensor_index;
    if (!r.x_reach[s]) return true;
    auto index = static_cast<std::ptrdiff_t>(at[i]);
    // Lifting j first moves i one place down in the same timeline; for example, at[j]=3 and
    // at[i]=5 give i the index 4.
    if (state.placements[j].sensor_index == s && at[j] < at[i]) --index;
    return !r.x_reach[s]->reads(index);
}

// True only when the slot is exactly i's sensor, start and end, and no adjacent look shares that
// start, which would leave the match ambiguous.
bool LocalSearchState::lands_where(std::size_t i, const std::pair<std::size_t, Slot>& slot) const {
    const SearchPlacement& at_i = state.placements[i];
    if (slot.first != at_i.sensor_index || !(slot.second.start == at_i.start) || !(slot.second.end == at_i.end))
        return false;
    const auto& looks = committed.at(sensor(at_i.sensor_index).id);
    const std::size_t k = at[i];
    return !(k > 0 && looks[k - 1].start == at_i.start) && !(k + 1 < looks.size() && looks[k + 1].start == at_i.start);
}

// Placement k counts as one of d's cadence neighbours when it shares d's cadence and its
// occurrence index is either value in n.
bool LocalSearchState::among(const Neighbours& n, std::size_t d, std::size_t k) const {
    const SensorTask& other = task(state.placements[k].demand_index);
    return CadenceLedger::same_cadence(task(d), other) &&
           (n.first == other.occurrence_index || n.second == other.occurrence_index);
}

// A coarse screen: it widens each reach by one look on each side and uses k's index unshifted, so
// it leans toward true.
bool LocalSearchState::touches(std::size_t x, std::size_t i, const Replay& r, std::size_t k) const {
    const std::size_t s = state.placements[k].sensor_index;
    const auto index = static_cast<std::ptrdiff_t>(at[k]);
    const auto within = [&](const Reaches& reaches) {
        // One look is added on each side because whatever reads a search's reach also takes the
        // look next to it.
        return reaches[s] && reaches[s]->first - 1 <= index && index <= reaches[s]->last + 1;
    };
    if (among(r.x_neighbours, x, k) || within(r.x_reach)) return true;
    // i's neighbours and reach are consulted only when x found a slot in the replay.
    return r.x_slot && (among(r.i_neighbours, state.placements[i].demand_index, k) || within(r.i_reach));
}

// Decides whether lifting k changes what the replay for moving i saw, working in the trial's
// indexing; k's index first drops by one when i preceded it on the same sensor.
bool LocalSearchState::disturbs(std::size_t x, std::size_t i, const Replay& r, std::size_t k) {
    const std::size_t s = state.placements[k].sensor_index;
    auto index = static_cast<std::ptrdiff_t>(at[k]);
    if (state.placements[i].sensor_index == s && at[i] < at[k]) --index;
    if (among(r.x_neighbours, x, k)) return true;
    const std::size_t di = state.placements[i].demand_index;
    if (!r.x_slot) {
        // Without x the trial holds the timelines of x's search.
        return r.x_reach[s] && r.x_reach[s]->reads(index) && slot_freed(x, r.x_limits, r.trial, s, index);
    }
    const auto x_index = static_cast<std::ptrdiff_t>(r.x_at);
    const bool x_here = r.x_slot->first == s;
    // When x's look sits in the trial at or before k, k moves one place up; x's reach is then read
    // in the indexing without x's own look.
    if (x_here && x_index <= index) ++index;  // the trial holds x's look too
    // x's search read k's position, and k starts before x's search could stop reading that
    // timeline.
    if (r.x_reach[s] && r.x_reach[s]->reads(x_here && x_index < index ? index - 1 : index) &&
        read_before(x, s, r.x_slot->second.start, state.placements[k].start)) {
        // A k directly beside x's look always counts.
        if (x_here && (x_index + 1 == index || index + 1 == x_index)) return true;
        // Not next to k, x's look leaves k's neighbours as x's search saw them.
        const auto freed = slot_freed(x, r.x_limits, r.trial, s, index);
        // If freeing k opens a slot for x that starts no later than x's chosen start, x's search
        // could have landed there instead.
        if (freed && !(r.x_slot->second.start < freed->start)) return true;
    }
    // Otherwise the result rests on i's own search: k is one of i's cadence neighbours, or i's
    // reach reads k and either the replay placed the demand or freeing k opens a slot for i's
    // demand.
    return among(r.i_neighbours, di, k) ||
           (r.i_reach[s] && r.i_reach[s]->reads(index) && (r.placed || slot_freed(di, r.i_limits, r.trial, s, index)));
}

// A search for d that reaches until keeps reading looks that start before until plus d's fixed
// duration on sensor s plus the steering gap for a turn of pi. Without a fixed duration it answers
// true. candidates(d)[s] must exist.
bool LocalSearchState::read_before(std::size_t d, std::size_t s, const ModifiedJulianDate& until, const ModifiedJulianDate& look) {
    const auto* duration = std::get_if<time::TimeSpan>(&candidates(d)[s]->duration);
    const auto most = steering_gap(sensor(s).steering_constraints, std::numbers::pi);
    return !duration || look < until.add_span(*duration).add_span(most);
}

// Finds where placement p's demand settles when p alone is lifted, memoized per p. p's look is
// released from a fresh trial of the committed timelines, and best_placement runs with the reach
// per sensor recorded.
const LocalSearchState::Settle& LocalSearchState::settle_of(std::size_t p) {
    if (const auto found = settles.find(p); found != settles.end()) return found->second;
    const std::size_t dp = state.placements[p].demand_index;
    Trial trial{committed, {}};
    release(trial, state.placements[p].sensor_index, p, std::nullopt);
    const auto was = cadence.start_of(task(dp));
    // Lift and restore bracket the search so the shared cadence ledger is left as it was for later
    // screens.
    cadence.lift(task(dp));
    Reaches reaches;
    Settle out{best_placement(dp, trial, &reaches), {}};
    cadence.restore(task(dp), was);
    for (std::size_t s = 0; s < reaches.size(); ++s) {
        // An empty from[s] means the search read nothing on s. An empty inner value means it read
        // from the start of the timeline; otherwise from[s] holds the first read look's start.
        if (!reaches[s]) {
            out.from.emplace_back();
            continue;
        }
        const std::ptrdiff_t first = reaches[s]->first;
        out.from.emplace_back(first < 0 ? std::nullopt
                                        : std::optional(trial.look(sensor(s).id, static_cast<std::size_t>(first)).start));
    }
    return settles.emplace(p, std::move(out)).first->second;
}

// Placing x at start is tried on the shared ledger and undone before returning. Different cadences
// never interact, and the same occurrence always counts as changed.
bool LocalSearchState::bounds_kept(std::size_t x, const ModifiedJulianDate& start, std::size_t d) {
    if (!CadenceLedger::same_cadence(task(d), task(x))) return true;
    if (task(d).occurrence_index == task(x).occurrence_index) return false;
    const CadenceLedger::Limits was = cadence.limits(task(d));
    const auto kept = cadence.start_of(task(x));
    cadence.place(task(x), start);
    const bool same = cadence.limits(task(d)) == was;
    cadence.restore(task(x), kept);
    return same;
}

// Tells whether p settles back exactly where it is after p and q are lifted and x takes r's slot.
// dp must not be bound by q's task, x's move must leave dp's limits unchanged, and p's settle must
// return its own slot. r.x_slot must be set.
bool LocalSearchState::lands_back(std::size_t x, std::size_t p, std::size_t q, const Replay& r) {
    const std::size_t dp = state.placements[p].demand_index;
    const SensorTask& dq = task(state.placements[q].demand_index);
    if (cadence.bounds(task(dp), dq) || !bounds_kept(x, r.x_slot->second.start, dp)) return false;
    const Settle& settle = settle_of(p);
    const SearchPlacement& at_p = state.placements[p];
    if (!settle.slot || settle.slot->first != at_p.sensor_index || !(settle.slot->second.start == at_p.start) ||
        !(settle.slot->second.end == at_p.end))
        return false;
    // A start is untouched when p's settle search read nothing on that sensor, began reading after
    // it, or stopped reading before it.
    const auto untouched = [&](std::size_t s, const ModifiedJulianDate& start) {
        if (!settle.from[s]) return true;
        if (*settle.from[s] && start < **settle.from[s]) return true;
        return !read_before(dp, s, at_p.start, start);
    };
    return untouched(state.placements[q].sensor_index, state.placements[q].start) &&
           untouched(r.x_slot->first, r.x_slot->second.start);
}

// True when the two-look move lifting p and q cannot place x, decided only from the one-look
// replays, which are cached in replays. Only placements marked near are consulted, and if neither
// is near the move is dropped.
bool LocalSearchState::hopeless(std::size_t x, std::size_t p, std::size_t q, const std::vector<bool>& near,
                                std::map<std::size_t, Replay>& replays) {
    if (!near[p] && !near[q]) return true;
    const auto replay_of = [&](std::size_t i) -> const Replay& { return replay_for(x, i, replays); };
    if (near[p]) {
        const Replay& r = replay_of(p);
        // p's one-look move did not place x, and lifting q disturbs nothing that replay saw, so
        // adding q cannot help.
        if (!r.placed && !disturbs(x, p, r, q)) return true;
    }
    if (!near[q]) return false;
    const Replay& r = replay_of(q);
    // q's one-look move placed x, or lifting p changes what it saw, so the move must be tried.
    if (r.placed || disturbs(x, q, r, p)) return false;
    if (!r.x_slot) return true;
    const std::size_t dp = state.placements[p].demand_index;
    // Within one cadence, the outcome rests on whether p settles back.
    if (CadenceLedger::same_cadence(task(dp), task(state.placements[q].demand_index))) return lands_back(x, p, q, r);
    const auto& each = candidates(dp);
    const CadenceLedger::Limits limits = cadence.limits(task(dp));
    for (std::size_t s = 0; s < context.sensors.size(); ++s) {
        if (!each[s] || !r.i_reach[s]) continue;
        const auto span = start_span(*each[s], limits);
        // Only when i's reach on some sensor meets the span dp may start in can p move, so only
        // then is settling back checked; with no such sensor the move is hopeless.
        if (span && !r.trial.misses(*r.i_reach[s], sensor(s).id, span->first, span->second))
            return lands_back(x, p, q, r);
    }
    return true;
}

// Tells whether x and y would search alike: same cadence, priority and neighbours, both with
// earliest starts, and nothing between those starts can change the search.
bool LocalSearchState::repeats(std::size_t x, std::size_t y) {
    const SensorTask& a = task(x);
    const SensorTask& b = task(y);
    if (!CadenceLedger::same_cadence(a, b) || a.priority != b.priority) return false;
    if (!a.earliest_start || !b.earliest_start || cadence.neighbours(a) != cadence.neighbours(b)) return false;
    const auto [low, high] = std::minmax(*a.earliest_start, *b.earliest_start);
    // If the floor two occurrences out already lies at or after the later start, both searches
    // begin at that floor.
    if (const auto floor = cadence.floor_beyond(b, 2); floor && !(*floor < high)) return true;
    for (const auto& candidate : candidates(x)) {
        if (!candidate) continue;
        const auto& windows = candidate->windows;
        // Windows must be ordered by end for this partition point; open is the first window ending
        // after the earlier start. Example: starts 10 and 12 with windows [3,8] and [15,20] give
        // open [15,20], which starts at 15, not before 12.
        const auto open = std::ranges::partition_point(
            windows, [&](const bodies::SensorAccess& w) { return !(low < w.end_epoch); });
        if (open != windows.end() && open->start_epoch < high) return false;
    }
    return true;
}

// True when no window, under the loosest limits the cadence allows (bounds two occurrences out),
// is long enough for x's fixed duration; committed looks are ignored. For example, a window [5.0,
// 5.2] cannot hold a duration of 0.3.
bool LocalSearchState::out_of_reach(std::size_t x) {
    const SensorTask& t = task(x);
    const CadenceLedger::Limits loosest{cadence.floor_beyond(t, 2), cadence.ceiling_beyond(t, 2)};
    for (const auto& each : candidates(x)) {
        if (!each) continue;
        const PlacementCandidate c = CadenceLedger::within(*each, loosest);
        const auto* duration = std::get_if<time::TimeSpan>(&c.duration);
        if (!duration) continue;
        for (const bodies::SensorAccess& w : c.windows) {
            ModifiedJulianDate start = w.start_epoch;
            if (c.earliest_start) {
                if (!(*c.earliest_start < w.end_epoch)) continue;
                start = std::max(start, *c.earliest_start);
            }
            // Windows starting past the latest start end the scan of this candidate.
            if (c.latest_start && *c.latest_start < start) break;
            if (!(start.add_span(*duration) > w.end_epoch)) return false;
        }
    }
    return true;
}

// The move must be tried if it lifts the after placement, or if any level it reads has no marks or
// marks i or j.
bool LocalSearchState::Narrowing::must_try(std::size_t i, std::optional<std::size_t> j) const {
    if (after && (i == *after || j == *after)) return true;
    // The move's searches run with its own looks lifted, and its screens read the one-look moves
    // of each of them and the searches without any: every one of those bounds must leave both
    // looks unmarked.
    const auto level = [&](std::optional<std::size_t> first, std::optional<std::size_t> second) {
        std::size_t n = 0;
        while (n < before.size() && (first == before[n] || second == before[n])) ++n;
        return n;
    };
    // level counts how many of before's leading entries the move lifts; with before = [7, 3], i =
    // 7 gives 1, i = 7 with j = 3 gives 2, and i = 3 alone gives 0.
    for (const std::size_t n : {std::size_t{0}, level(i, std::nullopt), level(j, std::nullopt), level(i, j)}) {
        const auto& marks = marked[n];
        if (!marks || (*marks)[i] || (j && (*marks)[*j])) return true;
    }
    return false;
}

// Marks the placements whose lifting could make the walks for x and y differ under the given
// limits over the committed timelines. It returns nothing when one demand has a candidate on a
// sensor the other lacks, or when they find different slots.
std::optional<std::vector<bool>> LocalSearchState::marks_between(std::size_t x, std::size_t y,
                                                                 const CadenceLedger::Limits& limits) {
    const Trial whole{committed, {}};
    std::vector<std::size_t> marked;
    for (std::size_t s = 0; s < context.sensors.size(); ++s) {
        const auto& cx = candidates(x)[s];
        const auto& cy = candidates(y)[s];
        if (!cx || !cy) {
            if (cx || cy) return std::nullopt;
            continue;
        }
        const auto& looks = whole.base(sensor(s).id);
        const auto walk = [&](const PlacementCandidate& c, WalkTrace& trace) -> std::optional<Slot> {
            const auto* duration = std::get_if<time::TimeSpan>(&c.duration);
            if (!duration) return std::nullopt;
            const PlacementCandidate bounded = CadenceLedger::within(c, limits);
            return earliest_slot(bounded.windows, looks, *duration, bounded.line_of_sight,
                                 sensor(s).steering_constraints, bounded.earliest_start, bounded.latest_start, &trace);
        };
        WalkTrace tx, ty;
        const auto sx = walk(*cx, tx);
        const auto sy = walk(*cy, ty);
        // A slot either walk finds must be found after the two have become one.
        if (sx.has_value() != sy.has_value() || (sx && !(sx->start == sy->start && sx->end == sy->end)))
            return std::nullopt;
        if (!tx.first || !ty.first) {
            // A walk that enters no window reads no look and fails whatever is lifted; the other
            // reads every look from the one before its first start.
            if (const auto& one = tx.first ? tx.first : ty.first)
                placements_between(s, one->look_before - 1, static_cast<std::ptrdiff_t>(looks.size()), marked);
            continue;
        }
        // The same first window and position mean the two walks coincide.
        if (tx.first->window == ty.first->window && tx.first->at == ty.first->at) continue;  // one walk
        std::optional<std::ptrdiff_t> last;
        // The first state of y's walk also found in x's is where the walks merge (tx.settled must
        // be sorted); marking stops at that state's look index.
        for (const auto& at_state : ty.settled)
            if (std::ranges::binary_search(tx.settled, at_state)) {
                last = static_cast<std::ptrdiff_t>(std::get<1>(at_state));
                break;
            }
        // Walks that never merge are accepted only when neither found a slot, and marking then
        // runs to the timeline end.
        if (!last) {
            if (sx) return std::nullopt;
            last = static_cast<std::ptrdiff_t>(looks.size());
        }
        // From one before the look before the earlier first start: what reads a search's reach
        // takes a look more on each side.
        placements_between(s, std::min(tx.first->look_before, ty.first->look_before) - 1, *last, marked);
    }
    std::vector<bool> out(state.placements.size(), false);
    for (std::size_t i : marked) out[i] = true;
    return out;
}

// Accepts only demands with the same cadence, priority and neighbours. after is the placement of
// the lowest occurrence not before x's, before holds up to two nearest earlier occurrences
// (nearest first), and marked[n] uses the floor n occurrences back. It returns nothing when stale
// or when level 0 cannot be matched.
std::optional<LocalSearchState::Narrowing> LocalSearchState::narrowed(std::size_t x, std::size_t y) {
    const SensorTask& a = task(x);
    const SensorTask& b = task(y);
    if (stale || !CadenceLedger::same_cadence(a, b) || a.priority != b.priority ||
        cadence.neighbours(a) != cadence.neighbours(b))
        return std::nullopt;
    Narrowing out;
    std::vector<std::pair<std::uint32_t, std::size_t>> earlier;
    for (std::size_t i = 0; i < state.placements.size(); ++i) {
        const SensorTask& t = task(state.placements[i].demand_index);
        if (!CadenceLedger::same_cadence(a, t)) continue;
        // occurrence_index is dereferenced, so every placement in this cadence must carry one.
        if (*t.occurrence_index < *a.occurrence_index)
            earlier.emplace_back(*t.occurrence_index, i);
        else if (!out.after || *t.occurrence_index < *task(state.placements[*out.after].demand_index).occurrence_index)
            out.after = i;
    }
    std::ranges::sort(earlier, std::greater{});
    for (std::size_t k = 0; k < std::min<std::size_t>(earlier.size(), 2); ++k) out.before.push_back(earlier[k].second);
    const CadenceLedger::Limits limits = cadence.limits(a);
    for (std::size_t level = 0; level <= out.before.size(); ++level)
        out.marked[level] = marks_between(x, y, {cadence.floor_beyond(a, level), limits.second});
    if (!out.marked[0]) return std::nullopt;
    return out;
}

// Builds the start spans of every placement on each sensor once and then caches them; an empty
// cache means not yet built.
const std::vector<Stretches>& LocalSearchState::span_index() {
    if (!spans.empty()) return spans;
    spans.resize(context.sensors.size());
    for (std::size_t j = 0; j < state.placements.size(); ++j) {
        const std::size_t dj = state.placements[j].demand_index;
        const auto& each = candidates(dj);
        const CadenceLedger::Limits limits = cadence.limits(task(dj));
        for (std::size_t s = 0; s < context.sensors.size(); ++s)
            if (each[s])
                if (const auto span = start_span(*each[s], limits)) spans[s].add({span->first, span->second, j});
    }
    for (Stretches& st : spans) st.seal();
    return spans;
}

// Built once per cadence key and cached: the chain's placements, the restless ones whose settle
// does not return their own slot, and per sensor the stretch each settled member's search reads,
// from its first read look to its start plus duration plus the pi steering gap.
const LocalSearchState::ChainScreen& LocalSearchState::chain_screen(const CadenceLedger::Key& key) {
    if (const auto found = chains.find(key); found != chains.end()) return found->second;
    ChainScreen chain;
    chain.reads.resize(context.sensors.size());
    for (std::size_t j = 0; j < state.placements.size(); ++j) {
        const SearchPlacement& at_j = state.placements[j];
        if (CadenceLedger::key_of(task(at_j.demand_index)) != key) continue;
        chain.members.push_back(j);
        const Settle& settle = settle_of(j);
        if (!settle.slot || settle.slot->first != at_j.sensor_index || !(settle.slot->second.start == at_j.start) ||
            !(settle.slot->second.end == at_j.end)) {
            chain.restless.push_back(j);
            continue;
        }
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (!settle.from[s]) continue;
            const auto* duration = std::get_if<time::TimeSpan>(&candidates(at_j.demand_index)[s]->duration);
            std::optional<ModifiedJulianDate> until;
            // With no fixed duration the stretch has no end.
            if (duration)
                until = at_j.start.add_span(*duration).add_span(steering_gap(sensor(s).steering_constraints, std::numbers::pi));
            chain.reads[s].add({*settle.from[s], until, j});
        }
    }
    for (Stretches& st : chain.reads) st.seal();
    return chains.emplace(key, std::move(chain)).first->second;
}

// Appends the placements before i that may interact with moving x onto placement i: those whose
// start span meets the stretch i's reach read, plus cadence partners of i's demand.
void LocalSearchState::partners_before(std::size_t x, std::size_t i, const Replay& r, std::vector<std::size_t>& out) {
    std::vector<std::size_t> found;
    const auto& by_sensor = span_index();
    for (std::size_t s = 0; s < context.sensors.size(); ++s) {
        if (!r.i_reach[s]) continue;
        const std::string& id = sensor(s).id;
        std::optional<ModifiedJulianDate> from, to;
        // A reach starting before the first look or ending past the last leaves that side of the
        // stretch open.
        if (r.i_reach[s]->first >= 0) from = r.trial.look(id, static_cast<std::size_t>(r.i_reach[s]->first)).start;
        if (r.i_reach[s]->last < static_cast<std::ptrdiff_t>(r.trial.size(id)))
            to = r.trial.look(id, static_cast<std::size_t>(r.i_reach[s]->last)).start;
        by_sensor[s].meeting(from, to, found);
    }
    const std::size_t di = state.placements[i].demand_index;
    if (const auto key = CadenceLedger::key_of(task(di))) {
        const ChainScreen& chain = chain_screen(*key);
        // Under x's cadence every chain member counts. Otherwise only restless members, i's
        // neighbours, and members whose settle reads i's start or x's new start count, and
        // r.x_slot must be set.
        if (CadenceLedger::same_cadence(task(x), task(di))) {
            found.insert(found.end(), chain.members.begin(), chain.members.end());
        } else {
            found.insert(found.end(), chain.restless.begin(), chain.restless.end());
            placements_of(cadence.neighbours(task(di)), di, found);
            const ModifiedJulianDate& start_i = state.placements[i].start;
            chain.reads[state.placements[i].sensor_index].meeting(start_i, start_i, found);
            const ModifiedJulianDate& start_x = r.x_slot->second.start;
            chain.reads[r.x_slot->first].meeting(start_x, start_x, found);
        }
    }
    // Only placements indexed below i are kept.
    for (std::size_t j : found)
        if (j < i) out.push_back(j);
}

}  // namespace tarvelo::events::local_search_detail
