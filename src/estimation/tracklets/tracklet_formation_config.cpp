/*
 * Validates tracklet-formation settings and derives how far one tracklet can reach in time. Each
 * check returns an empty optional on success or a message. first_of runs checks in argument order
 * and stops at the first message, and check_strategy uses std::visit to pick the checks for the
 * active strategy. make applies the count, duration and strategy checks in that order before it
 * builds a configuration. max_reach combines the stored duration with the strategy's splitting
 * gap.
 */
#include "estimation/tracklets/tracklet_formation_config.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::estimation {
namespace {

using Failure = std::optional<std::string>;

// Positive: finite and above zero (subnormals pass).
Failure check_positive(std::string_view name, double value) {
    if (std::isfinite(value) && value > 0.0) return std::nullopt;
    return fmt::format("{} must be finite and strictly positive; got {}", name, text::plain(value));
}

// Non-negative: finite and not below zero (both zeros pass).
Failure check_non_negative(std::string_view name, double value) {
    if (std::isfinite(value) && value >= 0.0) return std::nullopt;
    return fmt::format("{} must be finite and non-negative; got {}", name, text::plain(value));
}

// Converts the span to seconds so spans follow the same rule as doubles: a zero span fails here.
Failure check_positive(std::string_view name, const time::TimeSpan& span) {
    return check_positive(name, span.in_seconds());
}

// Checks each bound for positivity before checking its order. For example, {1e-4, 1e-3} passes and
// {1e-3, 1e-3} fails at the second entry with the ordering message.
Failure check_rate_bands(const std::vector<double>& bands) {
    if (bands.empty()) return "rate_bands must contain at least one bound";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (auto failure = check_positive("rate_bands entry", bands[i])) return failure;
        if (i > 0 && !(bands[i] > bands[i - 1])) return "rate_bands must be strictly increasing";
    }
    return std::nullopt;
}

// The fold over the comma operator calls a check only while no failure has been stored. Later
// checks are skipped, so the message always comes from the first failing check in argument order.
template <typename... Checks>
Failure first_of(Checks&&... checks) {
    Failure failure;
    ((failure ? void() : void(failure = checks())), ...);
    return failure;
}

Failure check_strategy(const TrackletFormation& strategy) {
    return std::visit(
        [](const auto& v) -> Failure {
            using V = std::decay_t<decltype(v)>;
            // A zero gate is accepted here, while the cascade branch below requires its gate to be
            // strictly positive.
            if constexpr (std::is_same_v<V, FormAdaptiveMotionContinuity>) {
                return first_of([&] { return check_non_negative("k_sigma_gate", v.k_sigma_gate); },
                                [&] { return check_positive("max_gap", v.max_gap); });
            } else if constexpr (std::is_same_v<V, FormFixedThresholds>) {
                return first_of([&] { return check_positive("max_gap", v.max_gap); },
                                [&] { return check_positive("max_angular_jump", v.max_angular_jump); });
            } else if constexpr (std::is_same_v<V, FormTwoPass>) {
                return first_of([&] { return check_positive("coarse_gap", v.coarse_gap); },
                                [&] { return check_non_negative("motion_k_sigma_gate", v.motion_k_sigma_gate); });
            } else {
                // The remaining alternative is FormRegimeCascade. Its bands are checked first, so
                // an empty or unordered band list is reported before the scalar fields.
                return first_of([&] { return check_rate_bands(v.rate_bands); },
                                [&] { return check_positive("k_sigma_gate", v.k_sigma_gate); },
                                [&] { return check_positive("max_gap", v.max_gap); },
                                [&] { return check_positive("fit_window", v.fit_window); });
            }
        },
        strategy.variant);
}

}  // namespace

// The visit yields coarse_gap only for FormTwoPass and max_gap for each of the other three
// strategies.
time::TimeSpan splitting_gap(const TrackletFormation& formation) {
    return std::visit(
        [](const auto& v) -> time::TimeSpan {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, FormTwoPass>) {
                return v.coarse_gap;
            } else {
                return v.max_gap;
            }
        },
        formation.variant);
}

std::expected<TrackletFormationConfig, std::string> TrackletFormationConfig::make(TrackletFormation strategy,
                                                                                 std::uint64_t min_obs_in_track,
                                                                                 time::TimeSpan max_track_duration) {
    // Rejects counts of 0 and 1 before anything else is looked at.
    if (min_obs_in_track < 2) {
        return std::unexpected(fmt::format("min_obs_in_track must be at least 2; got {}", min_obs_in_track));
    }
    const double duration = max_track_duration.in_seconds();
    // Written as a negated test so that NaN and infinities fail as well as zero and negative
    // spans.
    if (!(std::isfinite(duration) && duration > 0.0)) {
        return std::unexpected(
            fmt::format("max_track_duration must be strictly positive; got {} s", text::plain(duration)));
    }
    if (auto failure = check_strategy(strategy)) return std::unexpected(std::move(*failure));
    TrackletFormationConfig config;
    config.strategy_ = std::move(strategy);
    config.min_obs_in_track_ = min_obs_in_track;
    config.max_track_duration_ = max_track_duration;
    return config;
}

// On a tie the gap is returned. For example, a 300 s duration with a 300 s gap gives the gap, and
// a 120 s duration with a 300 s gap gives 120 s.
time::TimeSpan TrackletFormationConfig::max_reach() const {
    const time::TimeSpan gap = splitting_gap(strategy_);
    return max_track_duration_.in_seconds() < gap.in_seconds() ? max_track_duration_ : gap;
}

}  // namespace tarvelo::estimation
