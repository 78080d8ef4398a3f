/*
 * Counts the pairs inside index groups with saturating arithmetic and cuts that count into
 * contiguous chunks of at most ceil(total / count) pair numbers each.
 */
#include "estimation/uct/grouping/group_pairs.hpp"

#include <algorithm>
#include <limits>

namespace tarvelo::estimation {

std::uint64_t group_pair_count(const IndexGroups& groups) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (const auto& g : groups) {
        const std::uint64_t m = g.size();
        if (m < 2) continue;
        // m (m - 1) / 2 without overflow: halve the even factor first.
        const std::uint64_t a = m % 2 == 0 ? m / 2 : m, b = m % 2 == 0 ? m - 1 : (m - 1) / 2;
        const std::uint64_t pairs = b != 0 && a > MAX / b ? MAX : a * b;
        total = pairs > MAX - total ? MAX : total + pairs;
    }
    return total;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> pair_chunks(std::uint64_t total, std::size_t count) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
    if (total == 0) return chunks;
    const std::uint64_t c = std::min<std::uint64_t>(total, std::max<std::size_t>(count, 1));
    // With total 10 and count 3: c = 3, L = 4, chunks [0,4), [4,8), [8,10); a count of 0 acts as
    // 1.
    const std::uint64_t length = total / c + (total % c != 0);
    for (std::uint64_t k = 0; k < c; ++k) {
        const std::uint64_t begin = k * length;
        // Rounding L up can use up total early: total 9 and count 4 give L = 3 and only three
        // chunks.
        if (begin >= total) break;
        chunks.emplace_back(begin, std::min(begin + length, total));
    }
    return chunks;
}

}  // namespace tarvelo::estimation
