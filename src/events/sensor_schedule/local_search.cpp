#include "events/sensor_schedule/local_search.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "events/sensor_schedule/identity_queues.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;

// The demand identity of reconstruction: task type with its parameters, target, priority, and the
// occurrence and source request, so that no look takes over another occurrence's bounds.
struct DemandIdentity {
    SensorTaskType type;
    std::string target_id;
    std::uint32_t priority;
    std::optional<std::uint32_t> occurrence_index;
    std::optional<std::uint32_t> source_request_index;
    bool operator==(const DemandIdentity&) const = default;
    [[nodiscard]] auto file() const { return std::pair(source_request_index, occurrence_index); }
};
DemandIdentity demand_identity_of(const SensorTask& task) {
    return {task.task_type, task.target->id, task.priority, task.occurrence_index, task.source_request_index};
}

[[noreturn]] void invariant(const char* what) {
    throw std::logic_error(std::string("internal error: entered unreachable code: reconstruction invariant: ") + what);
}

// The first and last start a slot search of the candidate may try, none when it walks no timeline.
std::optional<std::pair<ModifiedJulianDate, ModifiedJulianDate>> start_span(const PlacementCandidate& c) {
    if (!std::holds_alternative<time::TimeSpan>(c.duration)) return std::nullopt;
    const auto& floor = c.earliest_start;
    const auto open =
        std::ranges::find_if(c.windows, [&](const bodies::SensorAccess& w) { return !floor || *floor < w.end_epoch; });
    if (open == c.windows.end()) return std::nullopt;
    ModifiedJulianDate last = c.windows.back().end_epoch;
    if (c.latest_start) last = std::min(last, *c.latest_start);
    return std::pair(floor ? std::max(open->start_epoch, *floor) : open->start_epoch, last);
}

// The looks of a sensor's timeline a slot search reads, by index: from the look before its first
// start to the first look starting past its last one (the timeline's size when the walk may run
// off its end). Removing a look outside them, or adding one before `first` or after `last`,
// leaves the search's walk, and so its answer, as it was.
struct Reach {
    std::ptrdiff_t first = 0;
    std::ptrdiff_t last = 0;

    [[nodiscard]] bool reads(std::ptrdiff_t index) const { return first <= index && index <= last; }
};
using Reaches = std::vector<std::optional<Reach>>;  // per sensor index

std::optional<Reach> reach_of(const PlacementCandidate& c, std::span<const OccupiedInterval> looks) {
    const auto span = start_span(c);
    if (!span) return std::nullopt;
    const auto before = std::ranges::partition_point(looks, [&](const OccupiedInterval& l) { return l.start < span->first; });
    const auto past = std::ranges::partition_point(looks, [&](const OccupiedInterval& l) { return !(span->second < l.start); });
    return Reach{(before - looks.begin()) - 1, past - looks.begin()};
}

using Neighbours = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

// Committed blocks with a changed copy of the stretch of each sensor's timeline a move touches:
// a search reads only the looks of its reach, so a window holding them stands for the whole
// timeline, and a move costs the looks around it, not every look of the sensor.
struct Trial {
    struct Window {
        std::size_t lo = 0;  // the committed looks [lo, hi) ...
        std::size_t hi = 0;
        std::vector<OccupiedInterval> looks;  // ... as the move changed them
    };
    const BusyTimeline& committed;
    std::map<std::string, Window> layer;

    [[nodiscard]] const std::vector<OccupiedInterval>& base(const std::string& id) const {
        static const std::vector<OccupiedInterval> none;
        const auto found = committed.find(id);
        return found == committed.end() ? none : found->second;
    }
    // The sensor's window, grown to hold at least the committed looks [from, to).
    Window& cover(const std::string& id, std::ptrdiff_t from, std::ptrdiff_t to) {
        const auto& all = base(id);
        const auto clamp = [&](std::ptrdiff_t k) {
            return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, static_cast<std::ptrdiff_t>(all.size())));
        };
        const auto [it, fresh] = layer.try_emplace(id);
        Window& w = it->second;
        const std::size_t lo = clamp(from), hi = std::max(lo, clamp(to));
        if (fresh) {
            w = {lo, hi, std::vector<OccupiedInterval>(all.begin() + static_cast<std::ptrdiff_t>(lo), all.begin() + static_cast<std::ptrdiff_t>(hi))};
            return w;
        }
        if (lo < w.lo) {
            w.looks.insert(w.looks.begin(), all.begin() + static_cast<std::ptrdiff_t>(lo), all.begin() + static_cast<std::ptrdiff_t>(w.lo));
            w.lo = lo;
        }
        if (hi > w.hi) {
            w.looks.insert(w.looks.end(), all.begin() + static_cast<std::ptrdiff_t>(w.hi), all.begin() + static_cast<std::ptrdiff_t>(hi));
            w.hi = hi;
        }
        return w;
    }
    // The looks a search of `c` on the sensor may read, with the timeline index of the first:
    // the window grows until the search's reach lies inside it or meets the timeline's ends.
    std::pair<std::span<const OccupiedInterval>, std::ptrdiff_t> view(const std::string& id, const PlacementCandidate& c) {
        const auto own = layer.find(id);
        if (own == layer.end()) return {base(id), 0};
        Window& w = own->second;
        const std::size_t size = base(id).size();
        while (true) {
            const auto r = reach_of(c, w.looks);
            const bool low = !r || r->first >= 0 || w.lo == 0;
            const bool high = !r || r->last < static_cast<std::ptrdiff_t>(w.looks.size()) || w.hi == size;
            if (low && high) return {w.looks, static_cast<std::ptrdiff_t>(w.lo)};
            const auto more = static_cast<std::ptrdiff_t>(std::max<std::size_t>(w.looks.size(), 8));
            cover(id, static_cast<std::ptrdiff_t>(w.lo) - (low ? 0 : more), static_cast<std::ptrdiff_t>(w.hi) + (high ? 0 : more));
        }
    }
    // The look at a timeline index, and the timeline's length, as the move changed it.
    [[nodiscard]] const OccupiedInterval& look(const std::string& id, std::size_t index) const {
        const auto own = layer.find(id);
        if (own == layer.end() || index < own->second.lo) return base(id)[index];
        const Window& w = own->second;
        if (index < w.lo + w.looks.size()) return w.looks[index - w.lo];
        return base(id)[index - w.looks.size() + (w.hi - w.lo)];
    }
    [[nodiscard]] std::size_t size(const std::string& id) const {
        const auto own = layer.find(id);
        const std::size_t all = base(id).size();
        return own == layer.end() ? all : all + own->second.looks.size() - (own->second.hi - own->second.lo);
    }
    // Whether a look starting anywhere in [from, to] lands outside the looks `reach` read.
    [[nodiscard]] bool misses(const Reach& reach, const std::string& id, const ModifiedJulianDate& from,
                              const ModifiedJulianDate& to) const {
        return (reach.first >= 0 && !(look(id, static_cast<std::size_t>(reach.first)).start < to)) ||
               (reach.last < static_cast<std::ptrdiff_t>(size(id)) && look(id, static_cast<std::size_t>(reach.last)).start < from);
    }
};

struct LocalSearchState {
    const SolveContext& context;
    const std::vector<DemandTask>& demand;
    SearchState state;
    BusyTimeline committed;
    // Of the placements. A failed trial or a replay puts it back as it was; a successful move
    // leaves out the new start of the last look it moves, so place() rebuilds it first.
    CadenceLedger cadence;
    // Per demand, its candidate on each sensor (none outside its allow-list), built on first use:
    // they depend on the demand, the sensor and the context only.
    std::vector<std::vector<std::optional<PlacementCandidate>>> memo;

    [[nodiscard]] const SensorTask& task(std::size_t d) const { return demand[d].task; }
    [[nodiscard]] const bodies::Sensor& sensor(std::size_t s) const { return *context.sensors[s].sensor; }

    const std::vector<std::optional<PlacementCandidate>>& candidates(std::size_t d) {
        if (memo.empty()) memo.resize(demand.size());
        auto& entry = memo[d];
        if (!entry.empty() || context.sensors.empty()) return entry;
        const SensorTask& t = task(d);
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            const bodies::Sensor& sn = sensor(s);
            entry.push_back(sensor_allowed(t, sn) ? std::optional(pair_candidate(context, sn, t)) : std::nullopt);
        }
        return entry;
    }

    [[nodiscard]] OccupiedInterval look(std::size_t i) {
        const SearchPlacement& p = state.placements[i];
        return occupied_interval(candidates(p.demand_index)[p.sensor_index]->line_of_sight, p.start, p.end);
    }

    // Each placement's index in its sensor's committed timeline, and the placements in time order
    // (sensor, that index, placement).
    std::vector<std::size_t> at;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> in_time;
    // Placements by (source request, task kind, occurrence): where a cadence neighbour sits.
    std::map<std::tuple<std::optional<std::uint32_t>, SensorTaskKind, std::optional<std::uint32_t>>,
             std::vector<std::size_t>>
        by_occurrence;
    // Whether a move changed the placements since the timelines were built. A failed move leaves
    // the timelines and the cadence ledger as they were.
    bool stale = true;

    [[nodiscard]] static auto occurrence_of(const SensorTask& t) {
        return std::tuple(t.source_request_index, t.task_type.kind(), t.occurrence_index);
    }

    // The committed timelines from the placements.
    void rebuild_timelines() {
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
        for (std::size_t i = 0; i < state.placements.size(); ++i) {
            at.push_back(position(i));
            in_time.emplace_back(state.placements[i].sensor_index, at[i], i);
        }
        std::ranges::sort(in_time);
        stale = false;
    }

    // The position of placement i in its sensor's committed timeline.
    [[nodiscard]] std::size_t position(std::size_t i) const {
        const SearchPlacement& p = state.placements[i];
        const auto& looks = committed.at(sensor(p.sensor_index).id);
        auto at = std::ranges::partition_point(looks, [&](const OccupiedInterval& l) { return l.start < p.start; });
        while (!(at->end == p.end)) ++at;
        return static_cast<std::size_t>(at - looks.begin());
    }

    // Appends the placements on sensor s whose timeline index lies in [first, last].
    void placements_between(std::size_t s, std::ptrdiff_t first, std::ptrdiff_t last, std::vector<std::size_t>& out) const {
        if (last < 0) return;
        const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first, 0));
        auto it = std::ranges::lower_bound(in_time, std::tuple(s, from, std::size_t{0}));
        for (; it != in_time.end() && std::get<0>(*it) == s && std::get<1>(*it) <= static_cast<std::size_t>(last); ++it)
            out.push_back(std::get<2>(*it));
    }

    // Appends the placements of demand d's cadence neighbours.
    void placements_of(const Neighbours& n, std::size_t d, std::vector<std::size_t>& out) const {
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

    // Appends the placements a search of these reaches reads, and one more on each side: a
    // superset of those read once a look has been lifted or added.
    void placements_read(const Reaches& reaches, std::vector<std::size_t>& out) const {
        for (std::size_t s = 0; s < reaches.size(); ++s)
            if (reaches[s]) placements_between(s, reaches[s]->first - 1, reaches[s]->last + 1, out);
    }

    // Returns the timeline index the look took. A slot comes from a search on the sensor, so it
    // lies inside the window that search grew, if it had one; else the window opens where it goes.
    std::size_t commit(Trial& trial, std::size_t d, std::size_t s, const Slot& slot) {
        const auto before = [&](const OccupiedInterval& l) { return l.start < slot.start; };
        const std::string& id = sensor(s).id;
        if (!trial.layer.contains(id)) {
            const auto k = std::ranges::partition_point(trial.base(id), before) - trial.base(id).begin();
            trial.cover(id, k, k);
        }
        auto& w = trial.layer.at(id);
        const auto at = std::ranges::partition_point(w.looks, before);
        const auto index = static_cast<std::size_t>(at - w.looks.begin());
        insert_occupied_interval(w.looks, occupied_interval(candidates(d)[s]->line_of_sight, slot.start, slot.end));
        return w.lo + index;
    }

    // The sensor's committed looks without placements i and j.
    void release(Trial& trial, std::size_t s, std::size_t i, std::optional<std::size_t> j) {
        std::vector<std::size_t> mine;
        for (const std::optional<std::size_t> k : {std::optional(i), j})
            if (k && state.placements[*k].sensor_index == s) mine.push_back(*k);
        if (mine.empty()) return;
        const auto [low, high] = std::ranges::minmax(mine, {}, [&](std::size_t k) { return at[k]; });
        // Two looks alike share the first index of the two: the one after it comes along.
        auto& w = trial.cover(sensor(s).id, static_cast<std::ptrdiff_t>(at[low]), static_cast<std::ptrdiff_t>(at[high]) + 2);
        for (std::size_t k : mine) remove_occupied_interval(w.looks, state.placements[k].start, state.placements[k].end);
    }

    // The earliest slot of the demand over its allowed sensors.
    // With `reaches`, also the looks each sensor's search read.
    [[nodiscard]] std::optional<std::pair<std::size_t, Slot>> best_placement(std::size_t d, Trial& trial,
                                                                             Reaches* reaches = nullptr) {
        std::optional<std::pair<std::size_t, Slot>> best;
        const auto& each = candidates(d);
        if (reaches) reaches->assign(context.sensors.size(), std::nullopt);
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (!each[s]) continue;
            const PlacementCandidate bounded = cadence.bound(*each[s], task(d));
            const auto [blocks, offset] = trial.view(sensor(s).id, bounded);
            if (reaches) {
                (*reaches)[s] = reach_of(bounded, blocks);
                if ((*reaches)[s]) (*reaches)[s]->first += offset, (*reaches)[s]->last += offset;
            }
            const auto found = find_slot(bounded, blocks, sensor(s).steering_constraints);
            if (const auto* slot = std::get_if<Slot>(&found))
                if (!best || slot->start < best->second.start) best.emplace(s, *slot);
        }
        return best;
    }

    bool try_direct(std::size_t x, Reaches& reaches) {
        Trial trial{committed, {}};
        const auto slot = best_placement(x, trial, &reaches);
        if (!slot) return false;
        state.placements.push_back({x, slot->first, slot->second.start, slot->second.end});
        return true;
    }

    // Whether x, which fits nowhere as things stand, fits once placement i is lifted: only between
    // i's time neighbours can it, with the turns from the one before and to the one after.
    // Lifting the occurrence of x's own cadence placed next to x loosens x's bounds: x may then fit
    // anywhere. Lifting another occurrence leaves them as they are, and frees only its own hole.
    bool fits_without(std::size_t x, std::size_t i) {
        if (cadence.bounds(task(x), task(state.placements[i].demand_index))) return true;
        const std::size_t s = state.placements[i].sensor_index;
        if (!candidates(x)[s]) return false;
        const std::optional<PlacementCandidate> candidate = cadence.bound(*candidates(x)[s], task(x));
        const auto* duration = std::get_if<time::TimeSpan>(&candidate->duration);
        if (!duration) return false;
        const auto& looks = committed.at(sensor(s).id);
        const std::size_t k = at[i];
        std::vector<OccupiedInterval> around;
        std::optional<ModifiedJulianDate> floor = candidate->earliest_start;
        if (k > 0) {
            around.push_back(looks[k - 1]);
            floor = floor ? std::max(*floor, looks[k - 1].end) : looks[k - 1].end;
        }
        if (k + 1 < looks.size()) around.push_back(looks[k + 1]);
        // The earliest slot after the look before lies in the hole unless none does.
        const auto slot = earliest_slot(candidate->windows, around, *duration, candidate->line_of_sight,
                                        sensor(s).steering_constraints, floor, candidate->latest_start);
        return slot && (k + 1 == looks.size() || !(looks[k + 1].start < slot->end));
    }

    // The ledger entries a move may change, as they stood before it: a failed move puts them
    // back exactly, even where two demands share an entry.
    using Undo = std::vector<std::pair<std::size_t, std::optional<ModifiedJulianDate>>>;
    [[nodiscard]] Undo undo_of(std::size_t x, std::size_t i, std::optional<std::size_t> j) const {
        Undo undo;
        const auto keep = [&](std::size_t d) { undo.emplace_back(d, cadence.start_of(task(d))); };
        keep(state.placements[i].demand_index);
        if (j) keep(state.placements[*j].demand_index);
        keep(x);
        return undo;
    }
    void restore(const Undo& undo) {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) cadence.restore(task(it->first), it->second);
    }

    bool try_displace(std::size_t x, std::size_t i, std::optional<std::size_t> j) {
        Trial trial{committed, {}};
        const std::size_t si = state.placements[i].sensor_index;
        release(trial, si, i, j);
        if (j && state.placements[*j].sensor_index != si) release(trial, state.placements[*j].sensor_index, i, j);
        const std::size_t di = state.placements[i].demand_index;
        const Undo undo = undo_of(x, i, j);
        cadence.lift(task(di));
        if (j) cadence.lift(task(state.placements[*j].demand_index));
        const auto failed = [&] {
            restore(undo);
            return false;
        };
        const auto fx = best_placement(x, trial);
        if (!fx) return failed();
        commit(trial, x, fx->first, fx->second);
        cadence.place(task(x), fx->second.start);
        const auto fi = best_placement(di, trial);
        if (!fi) return failed();
        std::optional<std::pair<std::size_t, Slot>> fj;
        if (j) {
            commit(trial, di, fi->first, fi->second);
            cadence.place(task(di), fi->second.start);
            fj = best_placement(state.placements[*j].demand_index, trial);
            if (!fj) return failed();
        }
        state.placements[i] = {di, fi->first, fi->second.start, fi->second.end};
        if (j) state.placements[*j] = {state.placements[*j].demand_index, fj->first, fj->second.start, fj->second.end};
        state.placements.push_back({x, fx->first, fx->second.start, fx->second.end});
        return true;
    }

    // What the one-look move of x that lifts look i saw: x's search without i, and when x found a
    // slot, the search of i's demand with x there. A two-look move that also lifts k runs these
    // very searches first, so it fails like this one unless k alters one of them.
    struct Replay {
        Trial trial;  // the timelines of the last search
        bool placed = false;
        Neighbours x_neighbours;  // of x, without i
        Reaches x_reach;
        std::optional<std::pair<std::size_t, Slot>> x_slot;
        std::size_t x_at = 0;  // the index x's slot took on its sensor
        Neighbours i_neighbours;  // of i's demand, with x placed
        Reaches i_reach;
    };

    Replay replay(std::size_t x, std::size_t i) {
        const std::size_t di = state.placements[i].demand_index;
        const Undo undo = undo_of(x, i, std::nullopt);
        Replay r{Trial{committed, {}}};
        release(r.trial, state.placements[i].sensor_index, i, std::nullopt);
        cadence.lift(task(di));
        r.x_neighbours = cadence.neighbours(task(x));
        r.x_slot = best_placement(x, r.trial, &r.x_reach);
        if (r.x_slot) {
            r.x_at = commit(r.trial, x, r.x_slot->first, r.x_slot->second);
            cadence.place(task(x), r.x_slot->second.start);
            r.i_neighbours = cadence.neighbours(task(di));
            r.placed = best_placement(di, r.trial, &r.i_reach).has_value();
        }
        restore(undo);
        return r;
    }

    // Whether placement k is one of the cadence neighbours of demand d.
    [[nodiscard]] bool among(const Neighbours& n, std::size_t d, std::size_t k) const {
        const SensorTask& other = task(state.placements[k].demand_index);
        return CadenceLedger::same_cadence(task(d), other) &&
               (n.first == other.occurrence_index || n.second == other.occurrence_index);
    }

    // Whether also lifting k can change a search of the replay that lifted i.
    [[nodiscard]] bool disturbs(std::size_t x, std::size_t i, const Replay& r, std::size_t k) const {
        const std::size_t s = state.placements[k].sensor_index;
        auto index = static_cast<std::ptrdiff_t>(at[k]);
        if (state.placements[i].sensor_index == s && at[i] < at[k]) --index;
        if (among(r.x_neighbours, x, k) || (r.x_reach[s] && r.x_reach[s]->reads(index))) return true;
        if (!r.x_slot) return false;
        if (r.x_slot->first == s && static_cast<std::ptrdiff_t>(r.x_at) <= index) ++index;
        return among(r.i_neighbours, state.placements[i].demand_index, k) || (r.i_reach[s] && r.i_reach[s]->reads(index));
    }

    // Whether the two-look move lifting p and q, p first, must fail. Such a move places x, then
    // p's demand, then q's. When x's search without either reads neither look and neither bounds
    // x, it fails as the direct insertion did. When the one-look move lifting p failed and q
    // alters none of its searches, it fails there. When the one lifting q failed, and p alters
    // none of its searches and its demand cannot land where q's search reads, it fails there.
    bool hopeless(std::size_t x, std::size_t p, std::size_t q, const std::vector<bool>& near,
                  std::map<std::size_t, Replay>& replays) {
        if (!near[p] && !near[q]) return true;
        const auto replay_of = [&](std::size_t i) -> const Replay& {
            auto found = replays.find(i);
            if (found == replays.end()) found = replays.emplace(i, replay(x, i)).first;
            return found->second;
        };
        if (near[p]) {
            const Replay& r = replay_of(p);
            if (!r.placed && !disturbs(x, p, r, q)) return true;
        }
        if (!near[q]) return false;
        const Replay& r = replay_of(q);
        if (r.placed || disturbs(x, q, r, p)) return false;
        if (!r.x_slot) return true;
        const std::size_t dp = state.placements[p].demand_index;
        if (CadenceLedger::same_cadence(task(dp), task(state.placements[q].demand_index))) return false;
        const auto& each = candidates(dp);
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (!each[s] || !r.i_reach[s]) continue;
            const auto span = start_span(cadence.bound(*each[s], task(dp)));
            if (span && !r.trial.misses(*r.i_reach[s], sensor(s).id, span->first, span->second)) return false;
        }
        return true;
    }

    // Whether a search of y now would repeat that of x, which has just failed with nothing moved
    // since. Two revisits of one cadence with the same placed neighbours differ only in their
    // own earliest starts, which every bound and search meets as a floor. Their searches are the
    // same when both starts lie under the floor their placed predecessors keep through any move (a
    // move lifts at most two looks), or when no access window lies between the two: a floor
    // anywhere in such a gap starts every walk at the same window. A cadence revisited as often
    // as it lasts leaves hundreds of revisits that the sensors cannot hold: one search decides
    // the revisits of a gap, or all those past the last one that fits.
    [[nodiscard]] bool repeats(std::size_t x, std::size_t y) {
        const SensorTask& a = task(x);
        const SensorTask& b = task(y);
        if (!CadenceLedger::same_cadence(a, b) || a.priority != b.priority) return false;
        if (!a.earliest_start || !b.earliest_start || cadence.neighbours(a) != cadence.neighbours(b)) return false;
        const auto [low, high] = std::minmax(*a.earliest_start, *b.earliest_start);
        if (const auto floor = cadence.floor_beyond(b, 2); floor && !(*floor < high)) return true;
        for (const auto& candidate : candidates(x)) {
            if (!candidate) continue;
            const auto& windows = candidate->windows;
            const auto open = std::ranges::partition_point(
                windows, [&](const bodies::SensorAccess& w) { return !(low < w.end_epoch); });
            if (open != windows.end() && open->start_epoch < high) return false;
        }
        return true;
    }

    // Lifting looks never takes room away, and x fits only where a lifted look leaves room: a
    // pair whose looks are not time neighbours on one sensor frees x a place only where one of
    // them alone does. Moves that cannot place x are skipped without a trial: only looks that
    // bound x or that x's search reads (`near`) can free it a place, and a pair is walked only
    // when `hopeless` cannot rule it out, so the work follows the looks around x, not them all.
    bool place(std::size_t x) {
        if (stale) rebuild_timelines();
        Reaches reach;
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
            near[i] = among(neighbours, x, i) || (r && r->reads(static_cast<std::ptrdiff_t>(at[i])));
            if (near[i] && fits_without(x, i)) freed.push_back(i);
        }
        for (std::size_t i : freed)
            if (try_displace(x, i, std::nullopt)) return stale = true;
        std::map<std::size_t, Replay> replays;
        // The pairs worth a trial, in the order (i, j) of the full walk: a freed look with any
        // other one, and time neighbours on one sensor. Only pairs `hopeless` may pass are listed:
        // with a freed look, those with a near look or one its replay reads, and when x found a
        // slot in that replay, any look walked before it (its demand may land where i's reads).
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t i : freed) {
            const Replay& r = replays.emplace(i, replay(x, i)).first->second;
            std::vector<std::size_t> partners;
            if (r.x_slot)
                for (std::size_t j = 0; j < i; ++j) partners.push_back(j);
            for (std::size_t k : close)
                if (near[k]) partners.push_back(k);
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
            const auto me = std::ranges::lower_bound(in_time, std::tuple(state.placements[i].sensor_index, at[i], i));
            if (me != in_time.begin() && std::get<0>(*std::prev(me)) == std::get<0>(*me))
                pairs.emplace_back(std::minmax(std::get<2>(*std::prev(me)), i));
            if (std::next(me) != in_time.end() && std::get<0>(*std::next(me)) == std::get<0>(*me))
                pairs.emplace_back(std::minmax(std::get<2>(*std::next(me)), i));
        }
        std::ranges::sort(pairs);
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (k % 64 == 0) parallel::checkpoint();
            const auto [p, q] = pairs[k];
            if (!hopeless(x, p, q, near, replays) && try_displace(x, p, q)) return stale = true;
        }
        return false;
    }
};

}  // namespace

SearchState reconstruct(const GreedySchedule& schedule, const SolveContext& context,
                        const std::vector<DemandTask>& demand) {
    std::map<std::string, std::size_t> sensor_index;
    for (std::size_t s = 0; s < context.sensors.size(); ++s) sensor_index.try_emplace(context.sensors[s].sensor->id, s);
    IdentityQueues<DemandIdentity, std::size_t> by_identity;
    for (std::size_t d = 0; d < demand.size(); ++d) by_identity.at(demand_identity_of(demand[d].task)).push_back(d);
    SearchState state;
    std::vector<bool> placed(demand.size(), false);
    for (const ScheduledSensorTask& look : schedule.looks) {
        parallel::checkpoint();
        const auto s = sensor_index.find(look.sensor.id);
        if (s == sensor_index.end()) invariant("a scheduled observation runs on a network sensor");
        auto& queue = by_identity.at(demand_identity_of(look.task));
        if (queue.empty()) invariant("a scheduled observation matches an expanded demand task");
        const std::size_t d = queue.front();
        queue.pop_front();
        placed[d] = true;
        state.placements.push_back({d, s->second, look.start, look.end});
    }
    IdentityQueues<DemandIdentity, std::size_t> unscheduled;
    for (std::size_t u = 0; u < schedule.unscheduled.size(); ++u)
        unscheduled.at(demand_identity_of(schedule.unscheduled[u].task)).push_back(u);
    state.reasons.assign(demand.size(), std::string());
    state.eligible.assign(demand.size(), false);
    for (std::size_t d = 0; d < demand.size(); ++d) {
        parallel::checkpoint();
        const SensorTask& task = demand[d].task;
        for (const CollectingSensor& entry : context.sensors) {
            if (!sensor_allowed(task, *entry.sensor)) continue;
            const auto duration = task_duration(task.task_type, *task.target, *entry.sensor,
                                                pair_range(context, *entry.sensor, task));
            if (std::holds_alternative<time::TimeSpan>(duration) && !pair_windows(context, *entry.sensor, task).empty()) {
                state.eligible[d] = true;
                break;
            }
        }
        if (placed[d]) continue;
        state.unplaced.push_back(d);
        auto& queue = unscheduled.at(demand_identity_of(task));
        if (queue.empty()) {
            state.reasons[d] = NO_ACCESS_WINDOW;
        } else {
            state.reasons[d] = schedule.unscheduled[queue.front()].reason;
            queue.pop_front();
        }
    }
    return state;
}

GreedySchedule rebuild(const SearchState& state, const SolveContext& context, const std::vector<DemandTask>& demand) {
    std::vector<IndexedLook> looks;
    for (const SearchPlacement& p : state.placements)
        looks.push_back({p.sensor_index, make_look(context, demand[p.demand_index].task, p.sensor_index, p.start, p.end,
                                                   SensorTaskProvenance::Goal)});
    GreedySchedule out;
    out.looks = sorted_looks(std::move(looks));
    for (std::size_t d : state.unplaced) out.unscheduled.push_back({demand[d].task, state.reasons[d]});
    return out;
}

GreedySchedule local_search(GreedySchedule greedy, const SolveContext& context, const std::vector<DemandTask>& demand) {
    const std::uint32_t cap = context.options.local_search_pass_cap;
    if (cap == 0) return greedy;
    LocalSearchState search{context, demand, reconstruct(greedy, context, demand), {}, {}, {}};
    bool changed = false;
    for (std::uint32_t pass = 0; pass < cap; ++pass) {
        std::vector<std::size_t> targets;
        for (std::size_t d : search.state.unplaced)
            if (!in_hard_band(demand[d].task, context.options.hard_band_cutoff) && search.state.eligible[d])
                targets.push_back(d);
        if (targets.empty()) break;
        bool improved = false;
        std::optional<std::size_t> failed;  // the last target searched in vain, nothing moved since
        for (std::size_t k = 0; k < targets.size(); ++k) {
            parallel::checkpoint(static_cast<double>(k) / static_cast<double>(targets.size()));
            const std::size_t x = targets[k];
            if (failed && search.repeats(*failed, x)) continue;
            if (!search.place(x)) {
                failed = x;
                continue;
            }
            failed.reset();
            std::erase(search.state.unplaced, x);
            improved = true;
        }
        if (!improved) break;
        changed = true;
    }
    if (!changed) return greedy;
    return rebuild(search.state, context, demand);
}

}  // namespace tarvelo::events
