#pragma once
// Luni-solar data at the instants of a batch grid, computed once and shared by every satellite
// of the batch instead of each satellite evaluating the same series at the same instants.
//
// A satellite evaluates the series at its own epoch_ds50 + t/1440, which lands within a few
// roundings of the instant's DS50 but not always on the same double. The table holds the data
// at each instant's DS50 and at its nearest neighbouring doubles, and answers only an exact
// match, so that a hit is bit for bit what the satellite's own evaluation gives.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

class LuniSolarTable {
public:
    // Doubles kept on either side of each instant: the instant and a satellite's time each
    // round twice (a whole-day sum, then the DS50 origin or the offset), under 3 ulps apart.
    static constexpr int NEIGHBOURS = 3;
    // Satellites from which a batch shares a table: it then saves at least eight times the
    // evaluations it costs, and its memory (about 1 KB an instant) stays well below the states'.
    static constexpr std::size_t MIN_SHARERS = 8 * (2 * NEIGHBOURS + 1);

    // getlsdata at every DS50 of `instants` (any order) and its neighbours, for `radius_km`;
    // evaluated on the worker pool.
    [[nodiscard]] static LuniSolarTable at_instants(std::span<const double> instants, double radius_km);

    // The data at exactly `ds50` and `radius_km`, or null.
    [[nodiscard]] const LsData* find(double ds50, double radius_km) const noexcept;

private:
    struct Slot {
        std::uint64_t key_bits;
        std::uint32_t index;  // into values_; EMPTY for a free slot
    };
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;

    [[nodiscard]] std::size_t home(std::uint64_t key_bits) const noexcept;

    double radius_km_ = 0.0;
    int shift_ = 64;
    std::vector<Slot> slots_;  // open addressing, linear probing, at most half full
    std::vector<LsData> values_;
};

}  // namespace tarvelo::propagation::xp
