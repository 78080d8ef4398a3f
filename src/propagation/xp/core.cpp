/*
 * Stores integration rows in caches indexed by signed row number: row r lives in slot r +
 * row_offset, stride doubles wide. saveintegdata is the only writer and grows the storage around
 * any row outside the window. retrieveintegdata reads a full 41-value row back. xp_cache_seed_row
 * starts a cache at row 1. window_rows copies the newest rows into a view renumbered from 1.
 * xp_blend_rows interpolates the two accumulated blocks between two rows.
 */
#include "propagation/xp/core.hpp"

#include <algorithm>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

std::expected<void, std::string> saveintegdata(std::span<const double> row, std::int64_t row_number,
                                               XpRowCache& cache) {
    // Only the first stride values of the input are stored.
    if (cache.stride > XP_ROW_LEN || row.size() < cache.stride)
        return std::unexpected(std::string("saveintegdata state width < stride"));
    const auto stride = static_cast<std::int64_t>(cache.stride);
    // A row inside the current window is written in place; any other row forces a reallocation.
    if (cache.empty_window() || row_number < cache.first_row || row_number > cache.last_row) {
        const bool empty = cache.empty_window();
        const std::int64_t new_first = empty ? row_number : std::min(cache.first_row, row_number);
        const std::int64_t new_last =
            (empty ? row_number : std::max(cache.last_row, row_number)) + std::max<std::int64_t>(cache.rows_allocated, 500);
        const std::int64_t rows = new_last - new_first + 1;
        std::vector<double> storage(static_cast<std::size_t>(rows * stride), 0.0);
        if (!empty) {
            const auto old_len = static_cast<std::int64_t>(cache.storage.size());
            for (std::int64_t r = cache.first_row; r <= cache.last_row; ++r) {
                const std::int64_t old_slot = r + cache.row_offset, new_slot = r - new_first;
                // Rows whose old or new slot falls outside either buffer are skipped and stay
                // zero.
                if (old_slot < 0 || (old_slot + 1) * stride > old_len || new_slot < 0 || new_slot >= rows) continue;
                std::copy_n(cache.storage.begin() + old_slot * stride, stride, storage.begin() + new_slot * stride);
            }
        }
        cache.storage = std::move(storage);
        cache.first_row = new_first;
        cache.last_row = new_last;
        cache.rows_allocated = rows;
        cache.row_offset = -new_first;
    }
    const std::int64_t start = (row_number + cache.row_offset) * stride;
    if (start < 0 || start + stride > static_cast<std::int64_t>(cache.storage.size()))
        return std::unexpected(std::string("saveintegdata row out of range"));
    std::copy_n(row.begin(), stride, cache.storage.begin() + start);
    return {};
}

std::expected<XpRow, std::string> retrieveintegdata(std::int64_t row_number, const XpRowCache& cache) {
    // A row outside storage is an error, but a row in spare allocated space reads back as zeros.
    require(cache.stride == XP_ROW_LEN, "retrieveintegdata requires stride 41");
    const std::int64_t slot = row_number + cache.row_offset;
    const auto stride = static_cast<std::int64_t>(cache.stride);
    if (slot < 0 || (slot + 1) * stride > static_cast<std::int64_t>(cache.storage.size()))
        return std::unexpected(std::string("retrieveintegdata row out of range"));
    XpRow row;
    std::copy_n(cache.storage.begin() + slot * stride, XP_ROW_LEN, row.begin());
    return row;
}

std::optional<std::pair<XpRowCache, std::int64_t>> xp_cache_seed_row(const XpRowCache& cache,
                                                                     std::span<const double> values) {
    // A non-empty cache is copied whole. Its count, last_row - first_row + 1, includes spare
    // allocated rows.
    if (!cache.empty_window()) return std::pair{cache, cache.last_row - cache.first_row + 1};
    XpRow row{};
    std::copy_n(values.begin(), std::min(values.size(), XP_ROW_LEN), row.begin());
    XpRowCache fresh;
    if (!saveintegdata(row, 1, fresh)) return std::nullopt;
    return std::pair{std::move(fresh), std::int64_t{1}};
}

void window_rows(XpRowCache& view, const XpRowCache& cache, std::int64_t count, std::uint64_t window) {
    require(view.stride != 0, "window_rows requires a view stride");
    const auto c = static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
    // Copies rows start+1..c, the last min(count, window) rows. For example, count 10 and window 4
    // copy rows 7..10 into view rows 1..4. The cache must hold every one of them.
    const std::uint64_t start = c >= window ? c - window : 0;
    const auto m = static_cast<std::int64_t>(c - start);
    const auto stride = static_cast<std::int64_t>(view.stride);
    if (static_cast<std::int64_t>(view.storage.size()) < m * stride)
        view.storage.resize(static_cast<std::size_t>(m * stride), 0.0);
    view.rows_allocated = static_cast<std::int64_t>(view.storage.size()) / stride;
    if (m == 0) {
        view.first_row = std::numeric_limits<std::int64_t>::max();
        view.last_row = std::numeric_limits<std::int64_t>::min();
        view.row_offset = -1;
        return;
    }
    require(view.stride == cache.stride, "window_rows requires equal strides");
    for (std::int64_t k = 0; k < m; ++k) {
        const std::int64_t row = static_cast<std::int64_t>(start) + 1 + k;
        const std::int64_t slot = row + cache.row_offset;
        std::copy_n(cache.storage.begin() + slot * stride, stride, view.storage.begin() + k * stride);
    }
    view.first_row = 1;
    view.last_row = m;
    view.row_offset = -1;
}

void xp_blend_rows(std::span<const double> a, std::span<const double> b, double x, std::span<double> first,
                   std::span<double> second) noexcept {
    if (a.size() < XP_ROW_LEN || b.size() < XP_ROW_LEN || first.size() < 7 || second.size() < 7) return;
    for (std::size_t k = 0; k < 7; ++k) {
        // x = 0 gives row a and x = 1 gives row b; x is not clamped.
        first[k] = a[27 + k] + x * (b[27 + k] - a[27 + k]);
        second[k] = a[13 + k] + x * (b[13 + k] - a[13 + k]);
    }
}

}  // namespace tarvelo::propagation::xp
