/*
 * Tests the flat numbering of pairs within groups. group_pair_count sums n(n-1)/2 over the groups.
 * for_each_group_pair visits the pairs numbered in a half-open range, going group by group and
 * then in position order within each group. pair_chunks splits that numbering into contiguous
 * ranges for workers, and the concatenated chunks must reproduce the serial walk.
 */
#include "estimation/uct/grouping/group_pairs.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace tarvelo::estimation;
using Pair = std::pair<std::size_t, std::size_t>;

std::vector<Pair> walk(const IndexGroups& groups, std::uint64_t start, std::uint64_t end) {
    std::vector<Pair> out;
    for_each_group_pair(groups, start, end, [&](std::size_t a, std::size_t b) { out.emplace_back(a, b); });
    return out;
}

TEST(GroupPairs, FlatOrderAndCount) {
    // Group sizes 3, 0, 1 and 2 give 3 + 0 + 0 + 1 = 4 pairs. An end beyond the count visits
    // nothing extra.
    const IndexGroups groups{{4, 9, 2}, {}, {5}, {7, 1}};
    EXPECT_EQ(group_pair_count(groups), 4u);
    EXPECT_EQ(walk(groups, 0, 4), (std::vector<Pair>{{4, 9}, {4, 2}, {9, 2}, {7, 1}}));
    EXPECT_EQ(group_pair_count({}), 0u);
    EXPECT_EQ(group_pair_count({{3}, {}}), 0u);
    EXPECT_TRUE(walk({{3}, {}}, 0, 10).empty());
}

TEST(GroupPairs, ChunksFollowWorkerCount) {
    using Chunks = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Chunk length is the count divided by the workers, rounded up: 10 over 8 gives 2, hence five
    // chunks. Zero workers behave as one, and a zero count gives no chunks.
    EXPECT_EQ(pair_chunks(10, 8), (Chunks{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}));
    EXPECT_EQ(pair_chunks(10, 16).size(), 10u);
    EXPECT_EQ(pair_chunks(10, 1), (Chunks{{0, 10}}));
    EXPECT_EQ(pair_chunks(10, 0), (Chunks{{0, 10}}));
    EXPECT_TRUE(pair_chunks(0, 4).empty());
}

// Every split of the numbering into two chunks, and every chunking by worker count, concatenates
// to the serial walk, also where a chunk starts or ends inside a run of partners.
TEST(GroupPairs, ChunksConcatenateToTheSerialWalk) {
    const IndexGroups groups{{0, 1, 2, 3, 4}, {10, 11}, {}, {20, 21, 22, 23}};
    const auto total = group_pair_count(groups);
    ASSERT_EQ(total, 10u + 1u + 6u);
    std::vector<Pair> serial;
    for (const auto& g : groups)
        for (std::size_t p = 0; p < g.size(); ++p)
            for (std::size_t q = p + 1; q < g.size(); ++q) serial.emplace_back(g[p], g[q]);
    ASSERT_EQ(walk(groups, 0, total), serial);
    // Split runs from 0 to total inclusive, so empty first and last halves are checked as well.
    for (std::uint64_t split = 0; split <= total; ++split) {
        auto joined = walk(groups, 0, split);
        const auto rest = walk(groups, split, total);
        joined.insert(joined.end(), rest.begin(), rest.end());
        EXPECT_EQ(joined, serial) << "split at " << split;
    }
    for (std::size_t workers = 1; workers <= 20; ++workers) {
        std::vector<Pair> joined;
        for (const auto& [b, e] : pair_chunks(total, workers)) {
            const auto part = walk(groups, b, e);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(joined, serial) << workers << " workers";
    }
}

}  // namespace
