#include "events/sensor_schedule/local_search.hpp"

#include <algorithm>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>

#include "events/sensor_schedule/hole_slots.hpp"
#include "events/sensor_schedule/stretches.hpp"
#include "events/sensor_schedule/trial_timeline.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

using local_search_detail::HoleSlots;
using local_search_detail::Reach;
using local_search_detail::Reaches;
using local_search_detail::reach_of;
using local_search_detail::start_span;
using local_search_detail::Stretches;
using local_search_detail::Trial;
using time::ModifiedJulianDate;

using Neighbours = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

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
        settles.clear();
        spans.clear();
        chains.clear();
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
        const CadenceLedger::Limits limits = cadence.limits(task(d));
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (!each[s]) continue;
            const PlacementCandidate bounded = CadenceLedger::within(*each[s], limits);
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

    // The looks each sensor's search of the demand would read once placement i is lifted, by their
    // index in the timelines without i, as best_placement finds them; read off the committed
    // timelines, none copied.
    [[nodiscard]] Reaches reaches_without(std::size_t d, std::size_t i) {
        Reaches reaches(context.sensors.size());
        const auto& each = candidates(d);
        const CadenceLedger::Limits limits = cadence.limits(task(d));
        const Trial whole{committed, {}};
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (!each[s]) continue;
            auto reach = reach_of(CadenceLedger::within(*each[s], limits), whole.base(sensor(s).id));
            if (reach && state.placements[i].sensor_index == s) {
                const auto k = static_cast<std::ptrdiff_t>(at[i]);
                if (k <= reach->first) --reach->first;
                if (k < reach->last) --reach->last;
            }
            reaches[s] = reach;
        }
        return reaches;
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
        const auto& looks = committed.at(sensor(s).id);
        const std::size_t k = at[i];
        return slot_between(x, cadence.limits(task(x)), s, k > 0 ? &looks[k - 1] : nullptr,
                            k + 1 < looks.size() ? &looks[k + 1] : nullptr)
            .has_value();
    }

    // The earliest slot of demand d, under these cadence limits, on sensor s between the looks
    // `before` and `after` (none: the timeline's ends), remembered across moves.
    HoleSlots holes;
    std::optional<Slot> slot_between(std::size_t d, const CadenceLedger::Limits& limits, std::size_t s,
                                     const OccupiedInterval* before, const OccupiedInterval* after) {
        return holes.between(d, s, candidates(d)[s], sensor(s).steering_constraints, limits, before, after);
    }

    // Where lifting the look at `index` of sensor s's timeline in the trial gives demand d, under
    // these limits, a slot it did not have: only in the hole the look leaves, between its
    // neighbours, can a slot appear, or one next to the look change.
    std::optional<Slot> slot_freed(std::size_t d, const CadenceLedger::Limits& limits, const Trial& trial,
                                   std::size_t s, std::ptrdiff_t index) {
        const std::string& id = sensor(s).id;
        const auto size = static_cast<std::ptrdiff_t>(trial.size(id));
        return slot_between(d, limits, s, index > 0 ? &trial.look(id, static_cast<std::size_t>(index - 1)) : nullptr,
                            index + 1 < size ? &trial.look(id, static_cast<std::size_t>(index + 1)) : nullptr);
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

    // What the one-look move of x that lifts look i saw: x's search without i, and when x found a
    // slot, the search of i's demand with x there. A two-look move that also lifts k runs these
    // very searches first, so it fails like this one unless k alters one of them.
    struct Replay {
        Trial trial;  // the timelines of the last search
        bool placed = false;
        Neighbours x_neighbours;  // of x, without i
        CadenceLedger::Limits x_limits;
        Reaches x_reach;
        std::optional<std::pair<std::size_t, Slot>> x_slot;
        std::size_t x_at = 0;  // the index x's slot took on its sensor
        Neighbours i_neighbours;  // of i's demand, with x placed
        CadenceLedger::Limits i_limits;
        Reaches i_reach;
    };

    // Whether x's search with i and j lifted is that of the replay lifting j alone: x's bounds
    // are the same (checked after both lifts) and i's look lies outside the looks it read.
    bool x_search_kept(std::size_t x, std::size_t i, std::size_t j, const Replay& r) {
        if (!(cadence.limits(task(x)) == r.x_limits)) return false;
        const std::size_t s = state.placements[i].sensor_index;
        if (!r.x_reach[s]) return true;
        auto index = static_cast<std::ptrdiff_t>(at[i]);
        if (state.placements[j].sensor_index == s && at[j] < at[i]) --index;
        return !r.x_reach[s]->reads(index);
    }
    // Whether the slot is where placement i is, with no other look of its sensor starting there:
    // i's demand then lands back exactly, its timeline as it was.
    [[nodiscard]] bool lands_where(std::size_t i, const std::pair<std::size_t, Slot>& slot) const {
        const SearchPlacement& at_i = state.placements[i];
        if (slot.first != at_i.sensor_index || !(slot.second.start == at_i.start) || !(slot.second.end == at_i.end))
            return false;
        const auto& looks = committed.at(sensor(at_i.sensor_index).id);
        const std::size_t k = at[i];
        return !(k > 0 && looks[k - 1].start == at_i.start) && !(k + 1 < looks.size() && looks[k + 1].start == at_i.start);
    }
    // Opens the trial's window of sensor s where a look starting at `start` goes, as a search
    // there would have.
    void open_at(Trial& trial, std::size_t s, const ModifiedJulianDate& start) {
        const std::string& id = sensor(s).id;
        if (!trial.layer.contains(id)) return;
        const auto& all = trial.base(id);
        const auto k = std::ranges::partition_point(all, [&](const OccupiedInterval& l) { return l.start < start; }) - all.begin();
        trial.cover(id, k, k);
    }

    // With `r`, the replay of the move lifting j alone (j given): x's search there is this move's
    // when lifting i too leaves its bounds and every look it reads as they were, and when i's
    // demand then lands back where i is, the last search is that replay's last, which failed.
    bool try_displace(std::size_t x, std::size_t i, std::optional<std::size_t> j, const Replay* r = nullptr) {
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
        const bool known = r && j && !r->placed && x_search_kept(x, i, *j, *r);
        const auto fx = known ? r->x_slot : best_placement(x, trial);
        if (!fx) return failed();
        if (known) open_at(trial, fx->first, fx->second.start);
        commit(trial, x, fx->first, fx->second);
        cadence.place(task(x), fx->second.start);
        const auto fi = best_placement(di, trial);
        if (!fi) return failed();
        if (known && lands_where(i, *fi) && !(fx->second.start == state.placements[i].start)) return failed();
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

    const Replay& replay_for(std::size_t x, std::size_t i, std::map<std::size_t, Replay>& replays) {
        auto found = replays.find(i);
        if (found == replays.end()) found = replays.emplace(i, replay(x, i)).first;
        return found->second;
    }

    // A look that frees x no place leaves x's search without a slot: only the looks it reads
    // are then needed, not the walk.
    Replay replay(std::size_t x, std::size_t i) {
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

    // Whether k is among the looks the replay that lifted i touches: those its searches read, one
    // more on each side, and the cadence neighbours that bound them. `disturbs` holds for no other.
    [[nodiscard]] bool touches(std::size_t x, std::size_t i, const Replay& r, std::size_t k) const {
        const std::size_t s = state.placements[k].sensor_index;
        const auto index = static_cast<std::ptrdiff_t>(at[k]);
        const auto within = [&](const Reaches& reaches) {
            return reaches[s] && reaches[s]->first - 1 <= index && index <= reaches[s]->last + 1;
        };
        if (among(r.x_neighbours, x, k) || within(r.x_reach)) return true;
        return r.x_slot && (among(r.i_neighbours, state.placements[i].demand_index, k) || within(r.i_reach));
    }

    // Whether also lifting k can change a search of the replay that lifted i. Only where k leaves
    // a hole can a search find a slot it did not: one that found none finds one there or none,
    // and one that found a slot keeps it unless the hole offers one as early, or its slot is next
    // to k (the turn from or to k's other neighbour may then differ). Lifting a cadence neighbour
    // moves the bounds: anything may change.
    [[nodiscard]] bool disturbs(std::size_t x, std::size_t i, const Replay& r, std::size_t k) {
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
        if (x_here && x_index <= index) ++index;  // the trial holds x's look too
        if (r.x_reach[s] && r.x_reach[s]->reads(x_here && x_index < index ? index - 1 : index) &&
            read_before(x, s, r.x_slot->second.start, state.placements[k].start)) {
            if (x_here && (x_index + 1 == index || index + 1 == x_index)) return true;
            // Not next to k, x's look leaves k's neighbours as x's search saw them.
            const auto freed = slot_freed(x, r.x_limits, r.trial, s, index);
            if (freed && !(r.x_slot->second.start < freed->start)) return true;
        }
        return among(r.i_neighbours, di, k) ||
               (r.i_reach[s] && r.i_reach[s]->reads(index) && (r.placed || slot_freed(di, r.i_limits, r.trial, s, index)));
    }

    // Whether a search of demand d on sensor s may read a look starting at `look` before its start
    // passes `until`: each step reads only looks starting before a look and a half turn past its
    // start, so adding or lifting a later one leaves every slot starting by `until` as it was.
    bool read_before(std::size_t d, std::size_t s, const ModifiedJulianDate& until, const ModifiedJulianDate& look) {
        const auto* duration = std::get_if<time::TimeSpan>(&candidates(d)[s]->duration);
        const auto most = steering_gap(sensor(s).steering_constraints, std::numbers::pi);
        return !duration || look < until.add_span(*duration).add_span(most);
    }

    // Where the search of placement p's demand lands with p alone lifted, and on each sensor the
    // first look that search reads: the start of the look before its first start, none when
    // every earlier look is read, no entry when it reads no look.
    struct Settle {
        std::optional<std::pair<std::size_t, Slot>> slot;
        std::vector<std::optional<std::optional<ModifiedJulianDate>>> from;
    };
    std::map<std::size_t, Settle> settles;  // by placement, while nothing moves

    const Settle& settle_of(std::size_t p) {
        if (const auto found = settles.find(p); found != settles.end()) return found->second;
        const std::size_t dp = state.placements[p].demand_index;
        Trial trial{committed, {}};
        release(trial, state.placements[p].sensor_index, p, std::nullopt);
        const auto was = cadence.start_of(task(dp));
        cadence.lift(task(dp));
        Reaches reaches;
        Settle out{best_placement(dp, trial, &reaches), {}};
        cadence.restore(task(dp), was);
        for (std::size_t s = 0; s < reaches.size(); ++s) {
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

    // Whether the two-look move lifting p and q puts p's demand back where p is, after x took the
    // slot it took in the replay that lifted q: then the timelines and bounds of the last search
    // are those of that replay, which found q's demand no slot. p's demand lands back when its
    // search with p alone lifted does, its bounds owe nothing to x or q, and neither lifting q nor
    // adding x changes that search: its walk on each sensor reads no look before the one before
    // its first start, nor, until its start passes p's, any starting a look and a half turn past
    // p's start.
    bool lands_back(std::size_t x, std::size_t p, std::size_t q, const Replay& r) {
        const std::size_t dp = state.placements[p].demand_index;
        const SensorTask& dq = task(state.placements[q].demand_index);
        if (CadenceLedger::same_cadence(task(dp), task(x)) || cadence.bounds(task(dp), dq)) return false;
        const Settle& settle = settle_of(p);
        const SearchPlacement& at_p = state.placements[p];
        if (!settle.slot || settle.slot->first != at_p.sensor_index || !(settle.slot->second.start == at_p.start) ||
            !(settle.slot->second.end == at_p.end))
            return false;
        const auto untouched = [&](std::size_t s, const ModifiedJulianDate& start) {
            if (!settle.from[s]) return true;
            if (*settle.from[s] && start < **settle.from[s]) return true;
            return !read_before(dp, s, at_p.start, start);
        };
        return untouched(state.placements[q].sensor_index, state.placements[q].start) &&
               untouched(r.x_slot->first, r.x_slot->second.start);
    }

    // Whether the two-look move lifting p and q, p first, must fail. Such a move places x, then
    // p's demand, then q's. When x's search without either reads neither look and neither bounds
    // x, it fails as the direct insertion did. When the one-look move lifting p failed and q
    // alters none of its searches, it fails there. When the one lifting q failed, and p alters
    // none of its searches and its demand cannot land where q's search reads, it fails there.
    bool hopeless(std::size_t x, std::size_t p, std::size_t q, const std::vector<bool>& near,
                  std::map<std::size_t, Replay>& replays) {
        if (!near[p] && !near[q]) return true;
        const auto replay_of = [&](std::size_t i) -> const Replay& { return replay_for(x, i, replays); };
        if (near[p]) {
            const Replay& r = replay_of(p);
            if (!r.placed && !disturbs(x, p, r, q)) return true;
        }
        if (!near[q]) return false;
        const Replay& r = replay_of(q);
        if (r.placed || disturbs(x, q, r, p)) return false;
        if (!r.x_slot) return true;
        const std::size_t dp = state.placements[p].demand_index;
        if (CadenceLedger::same_cadence(task(dp), task(state.placements[q].demand_index))) return lands_back(x, p, q, r);
        const auto& each = candidates(dp);
        const CadenceLedger::Limits limits = cadence.limits(task(dp));
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (!each[s] || !r.i_reach[s]) continue;
            const auto span = start_span(*each[s], limits);
            if (span && !r.trial.misses(*r.i_reach[s], sensor(s).id, span->first, span->second))
                return lands_back(x, p, q, r);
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

    // Per sensor, the start span of every placement's demand under its present bounds (as the
    // span test of `hopeless` takes it), while nothing moves.
    std::vector<Stretches> spans;
    const std::vector<Stretches>& span_index() {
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

    // The placements of one cadence as `lands_back` sees them, while nothing moves: those whose
    // demand does not land back where it is once lifted, and per sensor, for the others, the
    // starts at which a look added or lifted changes that search (from the look before its first
    // start to a look and a half turn past its own start).
    struct ChainScreen {
        std::vector<std::size_t> members;
        std::vector<std::size_t> restless;
        std::vector<Stretches> reads;
    };
    std::map<CadenceLedger::Key, ChainScreen> chains;
    const ChainScreen& chain_screen(const CadenceLedger::Key& key) {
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
                if (duration)
                    until = at_j.start.add_span(*duration).add_span(steering_gap(sensor(s).steering_constraints, std::numbers::pi));
                chain.reads[s].add({*settle.from[s], until, j});
            }
        }
        for (Stretches& st : chain.reads) st.seal();
        return chains.emplace(key, std::move(chain)).first->second;
    }

    // The looks j < i, i freed and x placed in its replay, whose pair with i `hopeless` may pass
    // without a replay of j: those whose demand may start where i's demand's search reads, and
    // of i's own cadence those `lands_back` cannot vouch for. The others it rules out, so they
    // need no visit: the work follows the looks near i, not every look before it.
    void partners_before(std::size_t x, std::size_t i, const Replay& r, std::vector<std::size_t>& out) {
        std::vector<std::size_t> found;
        const auto& by_sensor = span_index();
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (!r.i_reach[s]) continue;
            const std::string& id = sensor(s).id;
            std::optional<ModifiedJulianDate> from, to;
            if (r.i_reach[s]->first >= 0) from = r.trial.look(id, static_cast<std::size_t>(r.i_reach[s]->first)).start;
            if (r.i_reach[s]->last < static_cast<std::ptrdiff_t>(r.trial.size(id)))
                to = r.trial.look(id, static_cast<std::size_t>(r.i_reach[s]->last)).start;
            by_sensor[s].meeting(from, to, found);
        }
        const std::size_t di = state.placements[i].demand_index;
        if (const auto key = CadenceLedger::key_of(task(di))) {
            const ChainScreen& chain = chain_screen(*key);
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
        for (std::size_t j : found)
            if (j < i) out.push_back(j);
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
        // The replay of a freed look is its one-look move: the move is made only where it succeeds.
        std::map<std::size_t, Replay> replays;
        for (std::size_t i : freed)
            if (replay_for(x, i, replays).placed && try_displace(x, i, std::nullopt)) return stale = true;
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
                const Replay& rf = first == i ? r : replay_for(x, first, replays);
                if (rf.placed || touches(x, first, rf, second)) partners.push_back(k);
            }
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
            if (hopeless(x, p, q, near, replays)) continue;
            const auto found = replays.find(q);
            if (try_displace(x, p, q, found == replays.end() ? nullptr : &found->second)) return stale = true;
        }
        return false;
    }
};

}  // namespace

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
