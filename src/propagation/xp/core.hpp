#pragma once
// The memory of the XP integration: rows of 41 doubles stored by signed row number
// in growable caches, their seeding, windowing and blending.
//
// Row layout: 0..12 an XpIntegState; 13..19 the first accumulated block and 20..26
// its rate block (the radiation-pressure contribution vector in step rows); 27..33
// the second accumulated block and 34..40 its rate block (the drag contribution).
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo::propagation::xp {

inline constexpr std::size_t XP_ROW_LEN = 41;
using XpRow = std::array<double, XP_ROW_LEN>;

struct XpRowCache {
    std::vector<double> storage;  // rows_allocated * stride values
    std::size_t stride = XP_ROW_LEN;
    std::int64_t first_row = std::numeric_limits<std::int64_t>::max();
    std::int64_t last_row = std::numeric_limits<std::int64_t>::min();
    std::int64_t rows_allocated = 0;
    std::int64_t row_offset = -1;  // slot of row r is r + row_offset

    [[nodiscard]] bool empty_window() const noexcept { return first_row > last_row; }
};

// Stores a row; fails with "saveintegdata state width < stride" or
// "saveintegdata row out of range".
[[nodiscard]] std::expected<void, std::string> saveintegdata(std::span<const double> row, std::int64_t row_number,
                                                             XpRowCache& cache);

[[nodiscard]] std::expected<XpRow, std::string> retrieveintegdata(std::int64_t row_number, const XpRowCache& cache);

// A deep copy of a cache with a non-empty window (with its row count), or a new
// cache holding one row numbered 1: the first min(count, 41) values, zeros after.
[[nodiscard]] std::optional<std::pair<XpRowCache, std::int64_t>> xp_cache_seed_row(const XpRowCache& cache,
                                                                                 std::span<const double> values);

// The view holds the last `window` rows of the cache, renumbered from 1.
void window_rows(XpRowCache& view, const XpRowCache& cache, std::int64_t count, std::uint64_t window);

// Linear blends of the accumulated blocks 27..33 (into first) and 13..19 (into
// second) at `fraction`; nothing written for short rows or outputs.
void xp_blend_rows(std::span<const double> a, std::span<const double> b, double fraction, std::span<double> first,
                   std::span<double> second) noexcept;

}  // namespace tarvelo::propagation::xp
