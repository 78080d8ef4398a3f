#pragma once
// The conservative pair-space scope applied before pair scoring: which tracklet pairs may be
// scored at all. The sky stage admits pairs whose sky separation, apparent-rate band and epoch
// separation are jointly reachable; the pole stage adds long gaps whose orbit-plane normals lie
// within pole_slack + pole_drift_rate * gap of each other. A pair is eligible when either admits it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "common/enum_members.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

enum class UCTPairBlockingKind : std::uint8_t { None = 0, SameSensor = 1, SkyRateTime = 2, SkyRateTimeOrOrbitPole = 3 };

[[nodiscard]] constexpr auto enum_members(UCTPairBlockingKind) {
    using enum UCTPairBlockingKind;
    return std::to_array<EnumMember<UCTPairBlockingKind>>({{None, "None"},
                                                           {SameSensor, "SameSensor"},
                                                           {SkyRateTime, "SkyRateTime"},
                                                           {SkyRateTimeOrOrbitPole, "SkyRateTimeOrOrbitPole"}});
}

struct BlockNone {
    bool operator==(const BlockNone&) const = default;
};
struct BlockSameSensor {
    bool operator==(const BlockSameSensor&) const = default;
};
// The calibrated gates match the continuation gates of the measurement-first grouping profile.
struct BlockSkyRateTime {
    double reach_factor = 2.0;     // multiple of the envelope-rate great-circle reach
    double angular_slack = 0.003;  // rad
    double min_range = 20000.0;    // km, sizes the parallax allowance
    time::TimeSpan max_gap{0, 1'800'000'000'000};
    time::TimeSpan cross_night_tolerance{0, 1'800'000'000'000};
    bool operator==(const BlockSkyRateTime&) const = default;
};
struct BlockSkyRateTimeOrOrbitPole {
    BlockSkyRateTime sky;
    double pole_slack = 0.02;       // rad
    double pole_drift_rate = 2e-6;  // rad/s of gap
    time::TimeSpan long_gap{3, 0};
    bool operator==(const BlockSkyRateTimeOrOrbitPole&) const = default;
};

// A refused scope setting, with its message.
struct ScopeError {
    std::string text;
};

struct UCTPairBlocking {
    std::variant<BlockNone, BlockSameSensor, BlockSkyRateTime, BlockSkyRateTimeOrOrbitPole> variant;

    // The sky stage with checked settings.
    [[nodiscard]] static std::expected<UCTPairBlocking, ScopeError> sky_rate_time(time::TimeSpan max_gap,
                                                                                  time::TimeSpan cross_night_tolerance,
                                                                                  double reach_factor,
                                                                                  double angular_slack,
                                                                                  double min_range);
    // The pole stage added to a sky stage, whose settings are kept unchanged.
    [[nodiscard]] static std::expected<UCTPairBlocking, ScopeError> sky_rate_time_or_orbit_pole(
        const UCTPairBlocking& sky, time::TimeSpan long_gap, double pole_slack, double pole_drift_rate);

    [[nodiscard]] UCTPairBlockingKind kind() const { return static_cast<UCTPairBlockingKind>(variant.index()); }
    // Floats compare numerically (a NaN never equal), durations field by field.
    bool operator==(const UCTPairBlocking&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const UCTPairBlocking& blocking) { return enum_text(blocking.kind()); }

}  // namespace tarvelo::estimation
