#pragma once
// The truth kind of relative trajectory: the chaser's ephemeris read relative to the chief's, so
// it carries every perturbation the propagator modelled. A view: it borrows both ephemerides,
// which must outlive it, and copies only its boundary list.
#include "elements/ephemeris.hpp"
#include "propagation/rpo/windows/relative_trajectory.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {

class PropagatedTrajectory final : public RelativeTrajectory {
public:
    // Burn epochs outside (start, end), repeated or unsorted are tolerated: only the distinct
    // interior ones become boundaries. Nothing is propagated.
    [[nodiscard]] static TargetingResult<PropagatedTrajectory> create(const elements::Ephemeris& chief,
                                                                      const elements::Ephemeris& chaser,
                                                                      const time::ModifiedJulianDate& start,
                                                                      const time::ModifiedJulianDate& end,
                                                                      std::vector<time::ModifiedJulianDate> burns);

    // The segment is ignored: truth needs no per-segment dynamics. Absent outside the two
    // arcs' common coverage (bounds included) or when the arcs cannot be related there.
    [[nodiscard]] std::optional<elements::CartesianState> get_relative_state(
        std::uint64_t segment, const time::ModifiedJulianDate& epoch) const override;

    [[nodiscard]] const std::optional<time::ModifiedJulianDate>& coverage_start() const { return coverage_start_; }
    [[nodiscard]] const time::ModifiedJulianDate& coverage_end() const { return coverage_end_; }

private:
    PropagatedTrajectory(const elements::Ephemeris& chief, const elements::Ephemeris& chaser)
        : chief_(&chief), chaser_(&chaser) {}

    std::optional<time::ModifiedJulianDate> coverage_start_;
    time::ModifiedJulianDate coverage_end_;
    const elements::Ephemeris* chief_;
    const elements::Ephemeris* chaser_;
};

}  // namespace tarvelo::propagation
