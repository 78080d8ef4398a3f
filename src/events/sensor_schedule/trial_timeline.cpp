/*
 * Tries local-search moves on sensor timelines without copying them whole. start_span and reach_of
 * bound which committed looks a candidate's slot search can read; Trial keeps, per sensor, a
 * copied window of committed looks that a move may change, and view grows that window until the
 * reach fits inside it. look and size then read the timeline as the move left it, splicing the
 * window over the committed looks, and misses tells whether a new look would fall outside a
 * recorded reach.
 */
#include "events/sensor_schedule/trial_timeline.hpp"

#include <algorithm>
#include <variant>

namespace tarvelo::events::local_search_detail {

using time::ModifiedJulianDate;

std::optional<std::pair<ModifiedJulianDate, ModifiedJulianDate>> start_span(const PlacementCandidate& c,
                                                                            const CadenceLedger::Limits& limits) {
    // A duration that is not a TimeSpan means the search walks no timeline.
    if (!std::holds_alternative<time::TimeSpan>(c.duration)) return std::nullopt;
    std::optional<ModifiedJulianDate> floor = c.earliest_start;
    // The floor is the later of the candidate's earliest start and the cadence lower limit.
    if (limits.first) floor = floor ? std::max(*floor, *limits.first) : *limits.first;
    // A cadence upper limit, when set, is used in place of the candidate's own latest start.
    const std::optional<ModifiedJulianDate>& latest = limits.second ? limits.second : c.latest_start;
    const auto open =
        std::ranges::find_if(c.windows, [&](const bodies::SensorAccess& w) { return !floor || *floor < w.end_epoch; });
    if (open == c.windows.end()) return std::nullopt;
    // The last start is the last window's end, pulled in to the latest start when there is one.
    ModifiedJulianDate last = c.windows.back().end_epoch;
    if (latest) last = std::min(last, *latest);
    return std::pair(floor ? std::max(open->start_epoch, *floor) : open->start_epoch, last);
}

std::optional<Reach> reach_of(const PlacementCandidate& c, std::span<const OccupiedInterval> looks) {
    const auto span = start_span(c);
    if (!span) return std::nullopt;
    const auto before = std::ranges::partition_point(looks, [&](const OccupiedInterval& l) { return l.start < span->first; });
    const auto past = std::ranges::partition_point(looks, [&](const OccupiedInterval& l) { return !(span->second < l.start); });
    // With looks starting at 1, 5, 9 and a span of [4, 6]: one look starts before 4, so first is
    // 0, and the first look past 6 is index 2.
    return Reach{(before - looks.begin()) - 1, past - looks.begin()};
}

const std::vector<OccupiedInterval>& Trial::base(const std::string& id) const {
    // A sensor absent from the committed timeline reads as this empty list, static so the returned
    // reference stays valid.
    static const std::vector<OccupiedInterval> none;
    const auto found = committed.find(id);
    return found == committed.end() ? none : found->second;
}

Trial::Window& Trial::cover(const std::string& id, std::ptrdiff_t from, std::ptrdiff_t to) {
    const auto& all = base(id);
    // Indices are clamped into [0, size], so requests past either end take the whole timeline on
    // that side.
    const auto clamp = [&](std::ptrdiff_t k) {
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, static_cast<std::ptrdiff_t>(all.size())));
    };
    // fresh tells whether this sensor had no window yet.
    const auto [it, fresh] = layer.try_emplace(id);
    Window& w = it->second;
    const std::size_t lo = clamp(from), hi = std::max(lo, clamp(to));
    if (fresh) {
        w = {lo, hi, std::vector<OccupiedInterval>(all.begin() + static_cast<std::ptrdiff_t>(lo), all.begin() + static_cast<std::ptrdiff_t>(hi))};
        return w;
    }
    // Growth only prepends or appends unchanged committed looks, keeping the move's edits inside
    // the window.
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

std::pair<std::span<const OccupiedInterval>, std::ptrdiff_t> Trial::view(const std::string& id, const PlacementCandidate& c) {
    const auto own = layer.find(id);
    // Without a window the committed looks are read directly, starting at index 0.
    if (own == layer.end()) return {base(id), 0};
    Window& w = own->second;
    const std::size_t size = base(id).size();
    while (true) {
        const auto r = reach_of(c, w.looks);
        // The low side holds when the look before the first start lies inside the window or the
        // window already starts at index 0; the high side likewise against the end.
        const bool low = !r || r->first >= 0 || w.lo == 0;
        const bool high = !r || r->last < static_cast<std::ptrdiff_t>(w.looks.size()) || w.hi == size;
        if (low && high) return {w.looks, static_cast<std::ptrdiff_t>(w.lo)};
        // Growth is at least 8 looks and otherwise the window's size, so repeated misses need only
        // a few rounds.
        const auto more = static_cast<std::ptrdiff_t>(std::max<std::size_t>(w.looks.size(), 8));
        cover(id, static_cast<std::ptrdiff_t>(w.lo) - (low ? 0 : more), static_cast<std::ptrdiff_t>(w.hi) + (high ? 0 : more));
    }
}

const OccupiedInterval& Trial::look(const std::string& id, std::size_t index) const {
    const auto own = layer.find(id);
    // Indices before the window map to the same committed index.
    if (own == layer.end() || index < own->second.lo) return base(id)[index];
    const Window& w = own->second;
    if (index < w.lo + w.looks.size()) return w.looks[index - w.lo];
    // Past the window, indices shift by the window's change in length: with lo 2, hi 4 and 3
    // looks, index 6 reads committed look 5.
    return base(id)[index - w.looks.size() + (w.hi - w.lo)];
}

std::size_t Trial::size(const std::string& id) const {
    const auto own = layer.find(id);
    const std::size_t all = base(id).size();
    // The length changes by as much as the window grew or shrank from its committed stretch.
    return own == layer.end() ? all : all + own->second.looks.size() - (own->second.hi - own->second.lo);
}

bool Trial::misses(const Reach& reach, const std::string& id, const ModifiedJulianDate& from,
                   const ModifiedJulianDate& to) const {
    // If the reach's first look starts at or after `to`, or its last starts before `from`, a look
    // started in [from, to] would lie outside the looks read.
    return (reach.first >= 0 && !(look(id, static_cast<std::size_t>(reach.first)).start < to)) ||
           (reach.last < static_cast<std::ptrdiff_t>(size(id)) && look(id, static_cast<std::size_t>(reach.last)).start < from);
}

}  // namespace tarvelo::events::local_search_detail
