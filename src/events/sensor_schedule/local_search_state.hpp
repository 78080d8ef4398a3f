#pragma once
// The state of one local search over a greedy schedule and its moves: the committed timelines
// and cadence ledger of the placements, the one- and two-look moves that fit an unplaced demand,
// and the screens that rule moves out without a trial (with the caches they read while nothing
// moves). Defined in local_search.cpp (the timelines and moves) and move_screens.cpp (the screens).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "events/sensor_schedule/demand.hpp"
#include "events/sensor_schedule/hole_slots.hpp"
#include "events/sensor_schedule/search_state.hpp"
#include "events/sensor_schedule/slot_search.hpp"
#include "events/sensor_schedule/stretches.hpp"
#include "events/sensor_schedule/trial_timeline.hpp"

namespace tarvelo::events::local_search_detail {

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

    const std::vector<std::optional<PlacementCandidate>>& candidates(std::size_t d);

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
    void rebuild_timelines();

    // The position of placement i in its sensor's committed timeline.
    [[nodiscard]] std::size_t position(std::size_t i) const;

    // Appends the placements on sensor s whose timeline index lies in [first, last].
    void placements_between(std::size_t s, std::ptrdiff_t first, std::ptrdiff_t last, std::vector<std::size_t>& out) const;

    // Appends the placements of demand d's cadence neighbours.
    void placements_of(const Neighbours& n, std::size_t d, std::vector<std::size_t>& out) const;

    // Appends the placements a search of these reaches reads, and one more on each side: a
    // superset of those read once a look has been lifted or added.
    void placements_read(const Reaches& reaches, std::vector<std::size_t>& out) const {
        for (std::size_t s = 0; s < reaches.size(); ++s)
            if (reaches[s]) placements_between(s, reaches[s]->first - 1, reaches[s]->last + 1, out);
    }

    // Returns the timeline index the look took. A slot comes from a search on the sensor, so it
    // lies inside the window that search grew, if it had one; else the window opens where it goes.
    std::size_t commit(Trial& trial, std::size_t d, std::size_t s, const Slot& slot);

    // The sensor's committed looks without placements i and j.
    void release(Trial& trial, std::size_t s, std::size_t i, std::optional<std::size_t> j);

    // The earliest slot of the demand over its allowed sensors.
    // With `reaches`, also the looks each sensor's search read.
    [[nodiscard]] std::optional<std::pair<std::size_t, Slot>> best_placement(std::size_t d, Trial& trial,
                                                                             Reaches* reaches = nullptr);

    // The looks each sensor's search of the demand would read once placement i is lifted, by their
    // index in the timelines without i, as best_placement finds them; read off the committed
    // timelines, none copied.
    [[nodiscard]] Reaches reaches_without(std::size_t d, std::size_t i);

    bool try_direct(std::size_t x, Reaches& reaches);

    // Whether x, which fits nowhere as things stand, fits once placement i is lifted: only between
    // i's time neighbours can it, with the turns from the one before and to the one after.
    // Lifting the occurrence of x's own cadence placed next to x loosens x's bounds: x may then fit
    // anywhere. Lifting another occurrence leaves them as they are, and frees only its own hole.
    bool fits_without(std::size_t x, std::size_t i);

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
                                   std::size_t s, std::ptrdiff_t index);

    // The ledger entries a move may change, as they stood before it: a failed move puts them
    // back exactly, even where two demands share an entry.
    using Undo = std::vector<std::pair<std::size_t, std::optional<ModifiedJulianDate>>>;
    [[nodiscard]] Undo undo_of(std::size_t x, std::size_t i, std::optional<std::size_t> j) const;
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
    bool x_search_kept(std::size_t x, std::size_t i, std::size_t j, const Replay& r);
    // Whether the slot is where placement i is, with no other look of its sensor starting there:
    // i's demand then lands back exactly, its timeline as it was.
    [[nodiscard]] bool lands_where(std::size_t i, const std::pair<std::size_t, Slot>& slot) const;
    // Opens the trial's window of sensor s where a look starting at `start` goes, as a search
    // there would have.
    void open_at(Trial& trial, std::size_t s, const ModifiedJulianDate& start);

    // With `r`, the replay of the move lifting j alone (j given): x's search there is this move's
    // when lifting i too leaves its bounds and every look it reads as they were, and when i's
    // demand then lands back where i is, the last search is that replay's last, which failed.
    bool try_displace(std::size_t x, std::size_t i, std::optional<std::size_t> j, const Replay* r = nullptr);

    // The moves that failed once x took its slot, while nothing moves (cleared with the
    // timelines). What follows x's slot (the searches of the lifted demands) reads the timelines
    // without the lifted looks, x's look and the bounds of the lifted demands only: x's look is
    // the same for every occurrence of x's cadence (one target, one duration), and x's ledger
    // entry bounds none of the lifted demands outside that cadence. The revisits of one cadence,
    // searched one after another, often take the same slot in the same move: the first failure
    // decides the others without the searches.
    using Unsettled = std::tuple<std::size_t, std::optional<std::size_t>, std::size_t, ModifiedJulianDate,
                                 ModifiedJulianDate, CadenceLedger::Key>;
    std::set<Unsettled> unsettled;
    // The key of a move of x taking this slot, none when x's occurrence may bound a lifted demand
    // or x is outside a cadence (no other demand shares its look).
    [[nodiscard]] std::optional<Unsettled> unsettled_key(std::size_t x, std::size_t i, std::optional<std::size_t> j,
                                                         const std::pair<std::size_t, Slot>& slot) const;

    const Replay& replay_for(std::size_t x, std::size_t i, std::map<std::size_t, Replay>& replays);

    // A look that frees x no place leaves x's search without a slot: only the looks it reads
    // are then needed, not the walk.
    Replay replay(std::size_t x, std::size_t i);

    // Whether placement k is one of the cadence neighbours of demand d.
    [[nodiscard]] bool among(const Neighbours& n, std::size_t d, std::size_t k) const;

    // Whether k is among the looks the replay that lifted i touches: those its searches read, one
    // more on each side, and the cadence neighbours that bound them. `disturbs` holds for no other.
    [[nodiscard]] bool touches(std::size_t x, std::size_t i, const Replay& r, std::size_t k) const;

    // Whether also lifting k can change a search of the replay that lifted i. Only where k leaves
    // a hole can a search find a slot it did not: one that found none finds one there or none,
    // and one that found a slot keeps it unless the hole offers one as early, or its slot is next
    // to k (the turn from or to k's other neighbour may then differ). Lifting a cadence neighbour
    // moves the bounds: anything may change.
    [[nodiscard]] bool disturbs(std::size_t x, std::size_t i, const Replay& r, std::size_t k);

    // Whether a search of demand d on sensor s may read a look starting at `look` before its start
    // passes `until`: each step reads only looks starting before a look and a half turn past its
    // start, so adding or lifting a later one leaves every slot starting by `until` as it was.
    bool read_before(std::size_t d, std::size_t s, const ModifiedJulianDate& until, const ModifiedJulianDate& look);

    // Where the search of placement p's demand lands with p alone lifted, and on each sensor the
    // first look that search reads: the start of the look before its first start, none when
    // every earlier look is read, no entry when it reads no look.
    struct Settle {
        std::optional<std::pair<std::size_t, Slot>> slot;
        std::vector<std::optional<std::optional<ModifiedJulianDate>>> from;
    };
    std::map<std::size_t, Settle> settles;  // by placement, while nothing moves

    const Settle& settle_of(std::size_t p);

    // Whether the two-look move lifting p and q puts p's demand back where p is, after x took the
    // slot it took in the replay that lifted q: then the timelines and bounds of the last search
    // are those of that replay, which found q's demand no slot. p's demand lands back when its
    // search with p alone lifted does, its bounds owe nothing to x or q, and neither lifting q nor
    // adding x changes that search: its walk on each sensor reads no look before the one before
    // its first start, nor, until its start passes p's, any starting a look and a half turn past
    // p's start.
    bool lands_back(std::size_t x, std::size_t p, std::size_t q, const Replay& r);
    // Whether placing x at `start` leaves the floor and ceiling of demand d as they are: always
    // outside x's cadence; within it, when x's occurrence is not between d's and a placed
    // neighbour of d's.
    bool bounds_kept(std::size_t x, const ModifiedJulianDate& start, std::size_t d);

    // Whether the two-look move lifting p and q, p first, must fail. Such a move places x, then
    // p's demand, then q's. When x's search without either reads neither look and neither bounds
    // x, it fails as the direct insertion did. When the one-look move lifting p failed and q
    // alters none of its searches, it fails there. When the one lifting q failed, and p alters
    // none of its searches and its demand cannot land where q's search reads, it fails there.
    bool hopeless(std::size_t x, std::size_t p, std::size_t q, const std::vector<bool>& near,
                  std::map<std::size_t, Replay>& replays);

    // Whether a search of y now would repeat that of x, which has just failed with nothing moved
    // since. Two revisits of one cadence with the same placed neighbours differ only in their
    // own earliest starts, which every bound and search meets as a floor. Their searches are the
    // same when both starts lie under the floor their placed predecessors keep through any move (a
    // move lifts at most two looks), or when no access window lies between the two: a floor
    // anywhere in such a gap starts every walk at the same window. A cadence revisited as often
    // as it lasts leaves hundreds of revisits that the sensors cannot hold: one search decides
    // the revisits of a gap, or all those past the last one that fits.
    [[nodiscard]] bool repeats(std::size_t x, std::size_t y);

    // Whether no move can place x, known before any search. Every move (and every replay)
    // searches x first, with at most two placed looks lifted and none added: x's floor is then
    // no lower than the one its third nearest placed predecessor sets (or its own earliest start),
    // its ceiling no later than the one its third nearest placed successor sets (none with
    // fewer). Every slot a search gives starts in an access window of the pair, at or after the
    // floor and by the ceiling, and ends inside that window. Where no window of any sensor x may
    // use can hold its look so, no move places x, whatever it lifts, and none is tried. The slots
    // of x's nearest placed neighbours lie within those bounds, so what this decides is mostly a
    // revisit whose earliest start lies past every window that could hold it.
    [[nodiscard]] bool out_of_reach(std::size_t x);

    // Which moves may place revisit y otherwise than they placed x of its cadence, searched in
    // vain with nothing moved since; none when y is to be searched in full. The two differ only
    // in their own earliest starts. On each sensor, take the walks of both on the committed
    // timeline from the floors they keep, and from those a move lifting one or two of their
    // nearest placed predecessors leaves. Either the two walks start alike, or they come to a
    // state both reach (a window entered at its start, or a look passed: from there a walk goes
    // on alike whatever came before), or one enters no window and fails wherever it is. Before
    // that state each walk reads only the looks from the one before its first start, finding no
    // slot. So a move lifting none of those looks (the marked ones) nor the nearest successor
    // (which moves the ceiling) searches y as it searched x in the move's timelines, with the
    // same reach but on marked looks, and the same answer in the hole of any look not marked (one
    // past that state lies after both starts, one before the first look read ends before both).
    // Once y takes x's slot, every search after it is x's too: y's look is x's, and its ledger
    // entry bounds a lifted demand of the cadence as x's did, both being the nearest successor of
    // the same predecessors. Such a move is listed, screened and tried for y as it was for x, and
    // failed: only the moves lifting a marked look can place y, and they are tried in the order a
    // full search tries them. No rule on floors alone holds: a walk from a later floor may find a
    // slot that one from an earlier floor passed over, as it gives up a gap after one turn.
    struct Narrowing {
        std::vector<std::size_t> before;   // the nearest placed predecessors, nearest first (at most two)
        std::optional<std::size_t> after;  // the nearest placed successor
        // Per number of those predecessors a move lifts, the looks marked; none: every such move.
        std::array<std::optional<std::vector<bool>>, 3> marked;
        [[nodiscard]] bool must_try(std::size_t i, std::optional<std::size_t> j) const;
    };
    std::optional<Narrowing> narrowed(std::size_t x, std::size_t y);
    // The looks marked under these bounds of x and y, none when their walks do not become one.
    std::optional<std::vector<bool>> marks_between(std::size_t x, std::size_t y, const CadenceLedger::Limits& limits);

    // Per sensor, the start span of every placement's demand under its present bounds (as the
    // span test of `hopeless` takes it), while nothing moves.
    std::vector<Stretches> spans;
    const std::vector<Stretches>& span_index();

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
    const ChainScreen& chain_screen(const CadenceLedger::Key& key);

    // The looks j < i, i freed and x placed in its replay, whose pair with i `hopeless` may pass
    // without a replay of j: those whose demand may start where i's demand's search reads, and
    // of i's own cadence those `lands_back` cannot vouch for. The others it rules out, so they
    // need no visit: the work follows the looks near i, not every look before it.
    void partners_before(std::size_t x, std::size_t i, const Replay& r, std::vector<std::size_t>& out);

    // Lifting looks never takes room away, and x fits only where a lifted look leaves room: a
    // pair whose looks are not time neighbours on one sensor frees x a place only where one of
    // them alone does. Moves that cannot place x are skipped without a trial: only looks that
    // bound x or that x's search reads (`near`) can free it a place, and a pair is walked only
    // when `hopeless` cannot rule it out, so the work follows the looks around x, not them all.
    // With `only`, the moves it does not ask for are known to fail and are not tried.
    bool place(std::size_t x, const Narrowing* only = nullptr);

    // The directions the candidates' tracks have given: the moves walk the same stretches of the
    // timelines again and again. Held by pointer, so the candidates' tracks keep it however the
    // state is moved.
    std::unique_ptr<PointingMemo> pointing = std::make_unique<PointingMemo>();
};

}  // namespace tarvelo::events::local_search_detail
