#pragma once
// The verdict of one tracklet pair and the scored-pair lists every pair-scoring operation
// produces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "estimation/uct/grouping/uct_pair_scoring.hpp"

namespace tarvelo::estimation {

// A compatible pair's score lies in [0, 1], higher matching better; the score of the other two
// verdicts means something only where a scorer says so.
enum class PairVerdict : std::uint8_t { Compatible = 0, Incompatible = 1, CannotJudge = 2 };

// What a scorer returns for one pair.
struct PairScore {
    PairVerdict verdict = PairVerdict::CannotJudge;
    double score = 0.0;
    bool operator==(const PairScore&) const = default;
};

struct ScoredPair {
    PairVerdict verdict = PairVerdict::Compatible;  // never CannotJudge
    double score = 0.0;
    std::size_t first = 0;   // tracklet indices, as enumerated
    std::size_t second = 0;
};

// Cannot-judge pairs are counted, not stored.
struct ScoredPairs {
    std::vector<ScoredPair> pairs;  // scoring order
    std::uint64_t compatible = 0;
    std::uint64_t incompatible = 0;
    std::uint64_t cannot_judge = 0;

    // Stores a decided pair and counts every verdict.
    void add(PairVerdict verdict, double score, std::size_t first, std::size_t second);
    // Appends another list's pairs and counts, as if its pairs had been added one by one.
    void append(ScoredPairs&& other);
};

// The pair count at or above which scoring runs in parallel chunks: the cheaper the scorer, the
// more pairs a chunk needs to pay for the scheduling.
[[nodiscard]] constexpr std::size_t parallel_pair_threshold(UCTPairScoringKind kind) {
    switch (kind) {
        case UCTPairScoringKind::MeasurementSpace: return 4096;
        case UCTPairScoringKind::JointFitChiSquared: return 8;
        default: return 512;
    }
}

}  // namespace tarvelo::estimation
