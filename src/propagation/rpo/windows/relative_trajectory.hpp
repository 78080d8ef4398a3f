#pragma once
// The chaser's motion relative to a chief, cut into coast segments by impulsive burns, as every
// scan reads it: boundaries (start, burns ascending, end) and a relative state per (segment,
// epoch). Relative states are tagged RIC and carry the static velocity convention.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

class RelativeTrajectory {
public:
    virtual ~RelativeTrajectory() = default;

    [[nodiscard]] std::span<const time::ModifiedJulianDate> segment_boundaries() const { return boundaries_; }
    // Absent when the state cannot be had (no such segment, no coverage, an epoch difference
    // across time systems without tables); every scan reads that as a closed gate.
    [[nodiscard]] virtual std::optional<elements::CartesianState> get_relative_state(
        std::uint64_t segment, const time::ModifiedJulianDate& epoch) const = 0;
    [[nodiscard]] std::uint64_t segment_count() const { return boundaries_.empty() ? 0 : boundaries_.size() - 1; }
    [[nodiscard]] std::optional<time::ModifiedJulianDate> start_epoch() const;
    [[nodiscard]] std::optional<time::ModifiedJulianDate> end_epoch() const;
    // The interior boundaries.
    [[nodiscard]] std::span<const time::ModifiedJulianDate> burn_epochs() const;

protected:
    RelativeTrajectory() = default;
    explicit RelativeTrajectory(std::vector<time::ModifiedJulianDate> boundaries)
        : boundaries_(std::move(boundaries)) {}
    RelativeTrajectory(const RelativeTrajectory&) = default;
    RelativeTrajectory(RelativeTrajectory&&) = default;
    RelativeTrajectory& operator=(const RelativeTrajectory&) = default;
    RelativeTrajectory& operator=(RelativeTrajectory&&) = default;

    std::vector<time::ModifiedJulianDate> boundaries_;
};

}  // namespace tarvelo::propagation
