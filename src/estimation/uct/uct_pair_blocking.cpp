/*
 * Builds the two pair-blocking scopes through checked factories. sky_rate_time validates its gap,
 * tolerance, reach factor, slack and range before wrapping them in a BlockSkyRateTime.
 * sky_rate_time_or_orbit_pole adds a long-gap orbit-pole stage on top of a scope that
 * sky_rate_time already built. Both return a ScopeError that names the first bad argument with its
 * value and unit, instead of a scope.
 */
#include "estimation/uct/uct_pair_blocking.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "common/float_text.hpp"

namespace tarvelo::estimation {
namespace {

// The first failing check's message, or nothing.
std::optional<ScopeError> check(bool ok, std::string_view what, double value, std::string_view unit) {
    if (ok) return std::nullopt;
    // The message is the rule text, then the value in plain notation, then the unit. For example,
    // a max_gap of -5 s yields the max_gap rule followed by that value and " s".
    return ScopeError{fmt::format("{} {}{}", what, text::plain(value), unit)};
}

// NaN and infinities fail both predicates because isfinite is tested first. Zero passes only the
// non-negative one.
bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }
bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

}  // namespace

std::expected<UCTPairBlocking, ScopeError> UCTPairBlocking::sky_rate_time(time::TimeSpan max_gap,
                                                                          time::TimeSpan cross_night_tolerance,
                                                                          double reach_factor, double angular_slack,
                                                                          double min_range) {
    // Both spans are compared and reported in seconds. All checks in the list are built before the
    // loop runs, but only the first failure in list order is returned.
    const double gap = max_gap.in_seconds(), tolerance = cross_night_tolerance.in_seconds();
    for (const auto& failure :
         {check(finite_positive(gap), "max_gap must be finite and positive; got", gap, " s"),
          check(finite_non_negative(tolerance), "cross_night_tolerance must be finite and non-negative; got", tolerance,
                " s"),
          check(std::isfinite(reach_factor) && reach_factor >= 1.0, "reach_factor must be finite and at least 1; got",
                reach_factor, ""),
          check(finite_non_negative(angular_slack), "angular_slack must be finite and non-negative; got", angular_slack,
                " rad"),
          check(finite_positive(min_range), "min_range must be finite and positive; got", min_range, " km")})
        if (failure) return std::unexpected(*failure);
    // Field order differs from argument order: the two spans go last.
    return UCTPairBlocking{BlockSkyRateTime{reach_factor, angular_slack, min_range, max_gap, cross_night_tolerance}};
}

std::expected<UCTPairBlocking, ScopeError> UCTPairBlocking::sky_rate_time_or_orbit_pole(const UCTPairBlocking& sky,
                                                                                        time::TimeSpan long_gap,
                                                                                        double pole_slack,
                                                                                        double pole_drift_rate) {
    // Only a plain sky-rate-time scope is accepted as the short-gap stage. Anything else,
    // including an already combined scope, is rejected with its own text.
    const auto* stage = std::get_if<BlockSkyRateTime>(&sky.variant);
    if (!stage)
        return std::unexpected(
            ScopeError{fmt::format("the short-gap stage must be a SkyRateTime scope; got {}", to_string(sky))});
    const double gap = long_gap.in_seconds();
    for (const auto& failure :
         {check(finite_positive(gap), "long_gap must be finite and positive; got", gap, " s"),
          check(finite_non_negative(pole_slack), "pole_slack must be finite and non-negative; got", pole_slack, " rad"),
          check(finite_non_negative(pole_drift_rate), "pole_drift_rate must be finite and non-negative; got",
                pole_drift_rate, " rad/s")})
        if (failure) return std::unexpected(*failure);
    // The short-gap stage is copied in as built. Its values were checked by sky_rate_time, so only
    // the three new arguments are checked here.
    return UCTPairBlocking{BlockSkyRateTimeOrOrbitPole{*stage, pole_slack, pole_drift_rate, long_gap}};
}

}  // namespace tarvelo::estimation
