#pragma once
// The pairs inside groups of tracklet indices, numbered without building the list: group by
// group, and inside a group g of size m the pairs (g[p], g[q]) for p < q, p then q ascending.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tarvelo::estimation {

using IndexGroups = std::vector<std::vector<std::size_t>>;

// m (m - 1) / 2 summed over the groups, saturating at the unsigned 64-bit maximum.
[[nodiscard]] std::uint64_t group_pair_count(const IndexGroups& groups);

// The half-open ranges [k L, min((k + 1) L, total)) with c = min(total, count) and
// L = ceil(total / c); empty ranges are left out.
[[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> pair_chunks(std::uint64_t total,
                                                                              std::size_t count);

// Calls visit(first, second) for the pairs numbered start ... end - 1, in order. A chunk finds
// its first pair by skipping whole runs of partners, never by walking the pairs before it.
template <typename Visit>
void for_each_group_pair(const IndexGroups& groups, std::uint64_t start, std::uint64_t end, Visit&& visit) {
    std::uint64_t c = 0;  // pairs before the current run
    for (const auto& g : groups) {
        const std::size_t m = g.size();
        for (std::size_t p = 0; p + 1 < m; ++p) {
            if (c >= end) return;
            const std::uint64_t run = m - 1 - p;
            if (c + run <= start) {
                c += run;
                continue;
            }
            const std::uint64_t first_q = start > c ? p + 1 + (start - c) : p + 1;
            const std::uint64_t last_q = std::min<std::uint64_t>(m, p + 1 + (end - c));  // exclusive
            for (std::uint64_t q = first_q; q < last_q; ++q) visit(g[p], g[q]);
            c += run;
        }
    }
}

}  // namespace tarvelo::estimation
