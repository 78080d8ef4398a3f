/*
 * Builds and queries a fixed lookup from the exact bit pattern of a DS50 time to precomputed
 * luni-solar data. at_instants gathers the keys, evaluates getlsdata for each one in parallel,
 * then inserts the keys into a power-of-two open-addressed slot array. find probes from the same
 * home slot, taken from the top bits of the hashed key.
 */
#include "propagation/xp/luni_solar_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "parallel/pool.hpp"
#include "propagation/xp/time_drag_ls.hpp"

namespace tarvelo::propagation::xp {

std::size_t LuniSolarTable::home(std::uint64_t key_bits) const noexcept {
    // Fibonacci hashing: neighbouring doubles differ in their low bits, the product's top bits
    // spread them.
    return static_cast<std::size_t>((key_bits * 0x9E3779B97F4A7C15ull) >> shift_);
}

LuniSolarTable LuniSolarTable::at_instants(std::span<const double> instants, double radius_km) {
    std::vector<double> keys;
    keys.reserve(instants.size() * (2 * NEIGHBOURS + 1));
    constexpr double up = std::numeric_limits<double>::infinity();
    for (const double instant : instants) {
        // Non-finite instants are dropped. The sort and unique that follow merge neighbours shared
        // by close instants, so each value is computed once.
        if (!std::isfinite(instant)) continue;
        double below = instant, above = instant;
        keys.push_back(instant);
        for (int k = 0; k < NEIGHBOURS; ++k) {
            below = std::nextafter(below, -up);
            above = std::nextafter(above, up);
            keys.push_back(below);
            keys.push_back(above);
        }
    }
    std::ranges::sort(keys);
    const auto [last, end] = std::ranges::unique(keys);
    keys.erase(last, end);

    LuniSolarTable table;
    table.radius_km_ = radius_km;
    table.values_.resize(keys.size());
    parallel::parallel_for(keys.size(), [&](std::size_t k) { table.values_[k] = getlsdata(keys[k], radius_km); });
    // bit_width(2n) makes the slot count more than twice the key count: 10 keys give 5 bits and 32
    // slots, and no keys still give 2 empty slots.
    const int bits = std::max(1, static_cast<int>(std::bit_width(2 * keys.size())));
    table.shift_ = 64 - bits;
    table.slots_.assign(std::size_t{1} << bits, Slot{0, EMPTY});
    const std::size_t mask = table.slots_.size() - 1;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto key_bits = std::bit_cast<std::uint64_t>(keys[k]);
        std::size_t s = table.home(key_bits);
        while (table.slots_[s].index != EMPTY) s = (s + 1) & mask;
        table.slots_[s] = {key_bits, static_cast<std::uint32_t>(k)};
    }
    return table;
}

const LsData* LuniSolarTable::find(double ds50, double radius_km) const noexcept {
    // The empty check turns away a default-constructed table. The probe loop ends because at least
    // one slot is always EMPTY. Keys are compared by bits, so -0.0 does not find +0.0.
    if (radius_km != radius_km_ || slots_.empty()) return nullptr;
    const auto key_bits = std::bit_cast<std::uint64_t>(ds50);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = home(key_bits);; s = (s + 1) & mask) {
        const Slot& slot = slots_[s];
        if (slot.index == EMPTY) return nullptr;
        if (slot.key_bits == key_bits) return &values_[slot.index];
    }
}

}  // namespace tarvelo::propagation::xp
