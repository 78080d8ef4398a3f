/*
 * Implements the out-of-line parts of EphemerisStates: building a sampled table, copying knots out
 * as records, and turning shared samples into owned records before a write.
 */
#include "elements/ephemeris_states.hpp"

namespace tarvelo::elements {

EphemerisStates::EphemerisStates(std::shared_ptr<const StateSample> samples, std::shared_ptr<const SampleGrid> grid)
    : samples_(std::move(samples)), grid_(std::move(grid)) {
    // An empty grid or null samples leaves an empty record table, so holds_samples() is then
    // false.
    if (grid_ && (grid_->epochs.empty() || !samples_)) grid_.reset(), samples_.reset();
}

std::vector<CartesianState> EphemerisStates::to_vector() const {
    if (!grid_) return records_;
    std::vector<CartesianState> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

std::vector<CartesianState>& EphemerisStates::records() {
    if (grid_) {
        // Built while grid_ still points at the samples it reads from.
        records_ = to_vector();
        samples_.reset();
        grid_.reset();
    }
    return records_;
}

void EphemerisStates::clear() noexcept {
    records_.clear();
    samples_.reset();
    grid_.reset();
}

}  // namespace tarvelo::elements
