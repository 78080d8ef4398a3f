/*
 * Accumulates pair verdicts: decided pairs are stored in scoring order and every verdict,
 * abstentions included, is counted; append merges partial lists.
 */
#include "estimation/uct/grouping/scored_pairs.hpp"

#include <iterator>

namespace tarvelo::estimation {

void ScoredPairs::add(PairVerdict verdict, double score, std::size_t first, std::size_t second) {
    switch (verdict) {
        case PairVerdict::Compatible: ++compatible; break;
        case PairVerdict::Incompatible: ++incompatible; break;
        // CannotJudge only increments its counter and returns before storing anything.
        case PairVerdict::CannotJudge: ++cannot_judge; return;
    }
    pairs.push_back({verdict, score, first, second});
}

void ScoredPairs::append(ScoredPairs&& other) {
    pairs.insert(pairs.end(), std::make_move_iterator(other.pairs.begin()), std::make_move_iterator(other.pairs.end()));
    compatible += other.compatible;
    incompatible += other.incompatible;
    cannot_judge += other.cannot_judge;
}

}  // namespace tarvelo::estimation
