/*
 * Indexes stretches of time by sorting them on their start and building a segment tree of the
 * latest end over each run of entries, so a query visits only subtrees holding a stretch that ends
 * after its start. seal must follow the last add and precede any query, since it orders entries_
 * and sizes top_.
 */
#include "events/sensor_schedule/stretches.hpp"

#include <algorithm>

namespace tarvelo::events::local_search_detail {
namespace {

using time::ModifiedJulianDate;

bool earlier_lo(const std::optional<ModifiedJulianDate>& x, const std::optional<ModifiedJulianDate>& y) {
    // Open starts sort first; two open starts compare equal, and stable_sort keeps them in add
    // order.
    return y && (!x || *x < *y);
}

bool ends_after(const std::optional<ModifiedJulianDate>& hi, const std::optional<ModifiedJulianDate>& a) {
    // An open end or an open query start always counts as meeting.
    return !hi || !a || *a < *hi;
}

}  // namespace

void Stretches::seal() {
    std::ranges::stable_sort(entries_, [](const Entry& x, const Entry& y) { return earlier_lo(x.lo, y.lo); });
    // 4n slots cover every node of the recursive tree rooted at 1.
    top_.assign(4 * entries_.size(), std::nullopt);
    if (!entries_.empty()) fill(1, 0, entries_.size());
}

void Stretches::meeting(const std::optional<ModifiedJulianDate>& a, const std::optional<ModifiedJulianDate>& b,
                        std::vector<std::size_t>& out) const {
    // Because open starts sort first, entries starting by b form a prefix; upto is its length, all
    // entries when b is open.
    const auto upto = b ? static_cast<std::size_t>(std::ranges::partition_point(entries_, [&](const Entry& e) {
                                                       return !e.lo || !(*b < *e.lo);
                                                   }) - entries_.begin())
                        : entries_.size();
    if (upto > 0) collect(1, 0, entries_.size(), upto, a, out);
}

void Stretches::fill(std::size_t node, std::size_t from, std::size_t to) {
    if (to - from == 1) {
        top_[node] = entries_[from].hi;
        return;
    }
    const std::size_t mid = from + (to - from) / 2;
    fill(2 * node, from, mid);
    fill(2 * node + 1, mid, to);
    const auto& l = top_[2 * node];
    const auto& r = top_[2 * node + 1];
    // An open end in either child leaves the parent open, so no ancestor of an open stretch is
    // ever pruned.
    top_[node] = l && r ? std::optional(std::max(*l, *r)) : std::nullopt;
}

void Stretches::collect(std::size_t node, std::size_t from, std::size_t to, std::size_t upto,
                        const std::optional<ModifiedJulianDate>& a, std::vector<std::size_t>& out) const {
    // Subtrees lying wholly past the prefix, or whose latest end does not pass a, are skipped
    // unvisited.
    if (from >= upto || !ends_after(top_[node], a)) return;
    if (to - from == 1) {
        out.push_back(entries_[from].id);
        return;
    }
    const std::size_t mid = from + (to - from) / 2;
    collect(2 * node, from, mid, upto, a, out);
    collect(2 * node + 1, mid, to, upto, a, out);
}

}  // namespace tarvelo::events::local_search_detail
