/*
 * Builds the fixed list of closed-form parameterizations tried for one relative-orbit family.
 * family_duration_seconds first picks how long each geometry should last, from the relative
 * period, the profile's required window lengths and the time to the deadline. The grid then sets
 * each family's sizes as fractions of the range boundary, and it drops any entry whose size is not
 * finite and positive.
 */
#include "propagation/rpo/planner/family_parameter_grid.hpp"

#include <cmath>
#include <numbers>

#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace {

constexpr double kNmcSemiAxes[] = {0.3, 0.5, 0.8};
constexpr double kFmcRanges[] = {0.3, 0.6};
constexpr double kPerchOffsets[] = {0.2, 0.4, 0.7};
constexpr double kDriftOffsets[] = {0.15, 0.3, 0.5};
constexpr double kDriftLead = 1.5;

bool usable(double value) { return std::isfinite(value) && value > 0.0; }

// max and min that take the other operand when one is NaN.
double max_of(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }
double min_of(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }

}  // namespace

double family_duration_seconds(const RPOProfile& profile, const RPOPlannerContext& context) {
    const double period = 2.0 * std::numbers::pi / context.mean_motion;
    const double horizon = eop::elapsed_seconds(context.deadline, context.earliest_start).value_or(std::nan(""));
    const double required = max_of(seconds_of(profile.rendezvous_constraints.minimum_duration),
                                   seconds_of(profile.proximity_operations_constraints.minimum_duration));
    // Clamp chain, e.g. period 5,800 s, required 1,000 s, horizon 10,000 s: the max gives 5,800,
    // the cap of 9,000 keeps it and the 580 floor leaves it; with a 3,000 s horizon the result is
    // 2,700.
    return max_of(min_of(max_of(required, period), 0.9 * horizon), 0.1 * period);
}

std::vector<FamilyParameters> family_parameter_grid(RelativeOrbitFamily family, const RPOProfile& profile,
                                                    const RPOPlannerContext& context) {
    const double r = profile.range_boundary;
    const double period = 2.0 * std::numbers::pi / context.mean_motion;
    const double duration = family_duration_seconds(profile, context);
    std::vector<FamilyParameters> grid;
    switch (family) {
        case RelativeOrbitFamily::NMC: {
            // The revolution count fills the duration; an unusable quotient falls back to one
            // revolution.
            const double revolutions = usable(duration / period) ? duration / period : 1.0;
            for (const double fraction : kNmcSemiAxes) {
                const double a = fraction * r;
                if (!usable(a)) continue;
                // Each semi-axis gets four cross and center combinations; e.g. r = 10 km and
                // fraction 0.3 give a = 3 with cross 1.5 and center 4.5.
                for (const auto [cross, center] : {std::pair{0.0, 0.0}, {a / 2.0, 0.0}, {0.0, 1.5 * a},
                                                   {a / 2.0, 1.5 * a}})
                    grid.emplace_back(NMCParameters{a, 0.0, cross, std::numbers::pi / 2.0, center, revolutions});
            }
            break;
        }
        case RelativeOrbitFamily::FMC:
            for (const double fraction : kFmcRanges) {
                const double range = fraction * r;
                if (!usable(range)) continue;
                FMCParameters fmc{std::nullopt, range, 2.0 * std::numbers::pi, 0.0, 8};
                // An unusable duration leaves the entry's duration unset rather than dropping the
                // entry.
                if (usable(duration)) fmc.duration = time::TimeSpan::from_seconds(duration);
                grid.emplace_back(fmc);
            }
            break;
        case RelativeOrbitFamily::PERCH: {
            const time::TimeSpan hold = time::TimeSpan::from_seconds(duration);
            // An unusable hold yields no perch entries at all.
            if (!usable(seconds_of(hold))) break;
            // Each fraction is tried on both sides, so r = 10 km gives offsets -2, +2, -4, +4, -7,
            // +7 km.
            for (const double fraction : kPerchOffsets)
                for (const double offset : {-fraction * r, fraction * r})
                    if (std::isfinite(offset) && offset != 0.0) grid.emplace_back(PerchParameters{hold, offset});
            break;
        }
        case RelativeOrbitFamily::DRIFT: {
            // The lead is fixed at 1.5 range boundaries; an unusable range boundary yields no
            // drift entries.
            const double lead = kDriftLead * r;
            if (!usable(lead)) break;
            for (const double fraction : kDriftOffsets)
                for (const double offset : {-fraction * r, fraction * r})
                    if (std::isfinite(offset) && offset != 0.0)
                        grid.emplace_back(DriftParameters{offset, 0.0, lead, 0.0});
            break;
        }
    }
    return grid;
}

}  // namespace tarvelo::propagation
