#pragma once
// How raw observations are grouped into tracklets: the segmentation strategy with its settings,
// and the configuration that pairs it with the limits every strategy shares. The strategy is
// stored unchecked; a configuration holds only checked values, so formation never sees a bad one.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/enum_members.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

enum class TrackletFormationKind : std::uint8_t {
    AdaptiveMotionContinuity = 0,
    FixedThresholds = 1,
    TwoPass = 2,
    RegimeCascade = 3,
};

[[nodiscard]] constexpr auto enum_members(TrackletFormationKind) {
    using enum TrackletFormationKind;
    return std::to_array<EnumMember<TrackletFormationKind>>({{AdaptiveMotionContinuity, "AdaptiveMotionContinuity"},
                                                             {FixedThresholds, "FixedThresholds"},
                                                             {TwoPass, "TwoPass"},
                                                             {RegimeCascade, "RegimeCascade"}});
}

inline constexpr time::TimeSpan FIVE_MINUTES{0, 300'000'000'000};
inline constexpr time::TimeSpan TWO_MINUTES{0, 120'000'000'000};

// Greedy per-sensor extension driven by a running angular-rate fit; the balanced default.
struct FormAdaptiveMotionContinuity {
    double k_sigma_gate = 3.0;
    time::TimeSpan max_gap = FIVE_MINUTES;
    bool operator==(const FormAdaptiveMotionContinuity&) const = default;
};
// Fixed thresholds on the time gap and the great-circle angular jump.
struct FormFixedThresholds {
    time::TimeSpan max_gap;
    double max_angular_jump = 0.0;  // rad
    bool operator==(const FormFixedThresholds&) const = default;
};
// A coarse time-gap split, then a motion-continuity split within each bucket.
struct FormTwoPass {
    time::TimeSpan coarse_gap;
    double motion_k_sigma_gate = 3.0;
    bool operator==(const FormTwoPass&) const = default;
};
// A frame-batched multi-object tracker with a slow-to-fast cascade of track births.
struct FormRegimeCascade {
    // Apparent-rate upper bounds of the passes (rad/s): 40, 400, 4000 and 8000 arcseconds per second.
    std::vector<double> rate_bands{0.00019392547244381436, 0.0019392547244381437, 0.019392547244381435,
                                   0.03878509448876287};
    double k_sigma_gate = 5.0;
    time::TimeSpan max_gap = FIVE_MINUTES;
    time::TimeSpan fit_window = TWO_MINUTES;
    bool operator==(const FormRegimeCascade&) const = default;
};

struct TrackletFormation {
    std::variant<FormAdaptiveMotionContinuity, FormFixedThresholds, FormTwoPass, FormRegimeCascade> variant;

    [[nodiscard]] TrackletFormationKind kind() const { return static_cast<TrackletFormationKind>(variant.index()); }
    bool operator==(const TrackletFormation&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const TrackletFormation& formation) {
    return enum_text(formation.kind());
}

// The gap at which the strategy always splits: coarse_gap for TwoPass, max_gap otherwise.
[[nodiscard]] time::TimeSpan splitting_gap(const TrackletFormation& formation);

// The strategy with the two limits applied whatever the strategy: the fewest observations of an
// emitted tracklet (two is the smallest arc a fit can turn into an attributable) and the largest
// first-to-last span, longer groups being cut into windows.
class TrackletFormationConfig {
public:
    TrackletFormationConfig() = default;  // the default strategy, 2 and 300 s

    // The first failing check, in the order count, duration, strategy parameters; on success
    // the three values unchanged.
    [[nodiscard]] static std::expected<TrackletFormationConfig, std::string> make(TrackletFormation strategy,
                                                                                std::uint64_t min_obs_in_track,
                                                                                time::TimeSpan max_track_duration);

    [[nodiscard]] const TrackletFormation& strategy() const { return strategy_; }
    [[nodiscard]] std::uint64_t min_obs_in_track() const { return min_obs_in_track_; }
    [[nodiscard]] const time::TimeSpan& max_track_duration() const { return max_track_duration_; }

    // The widest time gap one tracklet can bridge: max_track_duration when it is strictly
    // shorter than the splitting gap (compared in seconds), else the gap. Streams split at wider
    // gaps form independently, and a stored tracklet can only be changed by a later observation
    // within this span of its envelope.
    [[nodiscard]] time::TimeSpan max_reach() const;

private:
    TrackletFormation strategy_{};
    std::uint64_t min_obs_in_track_ = 2;
    time::TimeSpan max_track_duration_ = FIVE_MINUTES;
};

}  // namespace tarvelo::estimation
