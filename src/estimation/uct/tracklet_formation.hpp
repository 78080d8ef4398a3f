#pragma once
// How raw observations are grouped into tracklets, with the strategy's settings. The settings are
// stored unchecked; the tracklet-formation configuration enforces their domains.
#include <cstdint>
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

}  // namespace tarvelo::estimation
