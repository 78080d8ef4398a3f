/*
 * Builds the two sky scopes from raw settings. Each value is checked, and the first refusal is
 * returned as a ScopeError. The sky-or-pole form wraps a sky scope that is already built, so its
 * sky settings are checked only once, in sky_rate_time.
 */
#include "estimation/uct/pair_blocking/uct_pair_blocking.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "common/float_text.hpp"
#include "estimation/uct/setting_checks.hpp"

namespace tarvelo::estimation {
namespace {

using setting::finite_non_negative;
using setting::finite_positive;

// A factor below 1 would make the reach smaller than the envelope rate's own travel over the gap.
// NaN and infinity fail the isfinite test.
setting::Failure at_least_one_factor(double reach_factor) {
    if (std::isfinite(reach_factor) && reach_factor >= 1.0) return std::nullopt;
    return fmt::format("reach_factor must be finite and at least 1; got {}", text::plain(reach_factor));
}

}  // namespace

std::expected<UCTPairBlocking, ScopeError> UCTPairBlocking::sky_rate_time(time::TimeSpan max_gap,
                                                                          time::TimeSpan cross_night_tolerance,
                                                                          double reach_factor, double angular_slack,
                                                                          double min_range) {
    const double gap = max_gap.in_seconds(), tolerance = cross_night_tolerance.in_seconds();
    // All five checks are built before the loop reads them. The first failure in list order is the
    // one reported. A zero tolerance is accepted and disables the cross-night window.
    for (const auto& failure :
         {finite_positive("max_gap", gap, " s"), finite_non_negative("cross_night_tolerance", tolerance, " s"),
          at_least_one_factor(reach_factor), finite_non_negative("angular_slack", angular_slack, " rad"),
          finite_positive("min_range", min_range, " km")})
        if (failure) return std::unexpected(ScopeError{*failure});
    // The aggregate follows the field order of BlockSkyRateTime, not the parameter order.
    return UCTPairBlocking{BlockSkyRateTime{reach_factor, angular_slack, min_range, max_gap, cross_night_tolerance}};
}

std::expected<UCTPairBlocking, ScopeError> UCTPairBlocking::sky_rate_time_or_orbit_pole(const UCTPairBlocking& sky,
                                                                                        time::TimeSpan long_gap,
                                                                                        double pole_slack,
                                                                                        double pole_drift_rate) {
    const auto* stage = std::get_if<BlockSkyRateTime>(&sky.variant);
    // Any other variant is refused, including an existing sky-or-pole scope, so stages cannot
    // nest.
    if (!stage)
        return std::unexpected(
            ScopeError{fmt::format("the short-gap stage must be a SkyRateTime scope; got {}", to_string(sky))});
    const double gap = long_gap.in_seconds();
    // long_gap must be positive, while zero slack and zero drift are allowed.
    for (const auto& failure :
         {finite_positive("long_gap", gap, " s"), finite_non_negative("pole_slack", pole_slack, " rad"),
          finite_non_negative("pole_drift_rate", pole_drift_rate, " rad/s")})
        if (failure) return std::unexpected(ScopeError{*failure});
    return UCTPairBlocking{BlockSkyRateTimeOrOrbitPole{*stage, pole_slack, pole_drift_rate, long_gap}};
}

}  // namespace tarvelo::estimation
