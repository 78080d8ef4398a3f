#pragma once
// A small open-addressing map keyed by exact epochs, for the per-call caches of the force
// model. Its storage is kept across clears, so a reused map stops allocating once it has
// reached its working size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// An epoch compared exactly (day, nanoseconds, time system) plus two tag bytes for maps
// that hold several values per epoch.
struct EpochKey {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
    std::uint8_t system = 0;
    std::uint8_t tag0 = 0;
    std::uint8_t tag1 = 0;

    [[nodiscard]] static EpochKey of(const time::ModifiedJulianDate& epoch, std::uint8_t tag0 = 0,
                                     std::uint8_t tag1 = 0) {
        return {epoch.days, epoch.nanoseconds, static_cast<std::uint8_t>(epoch.time_system), tag0, tag1};
    }
    friend bool operator==(const EpochKey&, const EpochKey&) = default;
};

template <typename Value>
class EpochMap {
public:
    // 128 slots hold 112 entries at the 7/8 load limit.
    EpochMap() : slots_(128) {}

    [[nodiscard]] const Value* find(const EpochKey& key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }

    // A map that already holds MAX_ENTRIES is emptied wholesale first: no per-entry eviction.
    void insert(const EpochKey& key, const Value& value) {
        if (size_ >= MAX_ENTRIES) clear();
        if ((size_ + 1) * 8 > slots_.size() * 7) grow();
        if (place(key, value)) ++size_;
    }

    void clear() {
        for (Slot& s : slots_) s.used = false;
        size_ = 0;
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    static constexpr std::size_t MAX_ENTRIES = 4096;

private:
    struct Slot {
        EpochKey key;
        Value value{};
        bool used = false;
    };

    [[nodiscard]] static std::size_t hash(const EpochKey& k) noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.days) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<std::uint64_t>(k.nanoseconds) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
        h ^= (std::uint64_t{k.system} << 16 | std::uint64_t{k.tag0} << 8 | k.tag1) * 0xC2B2AE3D27D4EB4FULL;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ULL;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    // True when the key was new.
    bool place(const EpochKey& key, const Value& value) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.used) {
                s = {key, value, true};
                return true;
            }
            if (s.key == key) {
                s.value = value;
                return false;
            }
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.used) place(s.key, s.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace tarvelo::propagation
