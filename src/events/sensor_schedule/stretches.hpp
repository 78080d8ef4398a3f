#pragma once
// An index of stretches of time, each with an id, that lists the stretches meeting a query
// without visiting the others: the local search finds with it the looks near a move.
#include <cstddef>
#include <optional>
#include <vector>

#include "time/modified_julian_date.hpp"

namespace tarvelo::events::local_search_detail {

// Stretches of time [lo, hi), either end open (none), each with an id: which ones meet a query
// without visiting the others. Sorted by lo, with the latest hi of every run of them in a tree.
class Stretches {
public:
    struct Entry {
        std::optional<time::ModifiedJulianDate> lo;  // none: from the beginning of time
        std::optional<time::ModifiedJulianDate> hi;  // none: to its end
        std::size_t id = 0;
    };

    void add(Entry e) { entries_.push_back(std::move(e)); }
    // Orders the entries and builds the tree; call after the last add and before any query.
    void seal();
    // Appends the ids whose stretch starts by b and ends after a (an open end meets anything).
    void meeting(const std::optional<time::ModifiedJulianDate>& a, const std::optional<time::ModifiedJulianDate>& b,
                 std::vector<std::size_t>& out) const;

private:
    // top_[node]: the latest hi of the entries [from, to), none when one of them is open.
    void fill(std::size_t node, std::size_t from, std::size_t to);
    void collect(std::size_t node, std::size_t from, std::size_t to, std::size_t upto,
                 const std::optional<time::ModifiedJulianDate>& a, std::vector<std::size_t>& out) const;

    std::vector<Entry> entries_;
    std::vector<std::optional<time::ModifiedJulianDate>> top_;
};

}  // namespace tarvelo::events::local_search_detail
