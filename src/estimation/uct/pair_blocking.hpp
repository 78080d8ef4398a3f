#pragma once
// The eligibility test of a tracklet pair under a SkyRateTime or SkyRateTimeOrOrbitPole scope,
// over the blocking keys that pair scoring builds, one per pooled tracklet.
#include <array>
#include <cstdint>
#include <optional>

#include <Eigen/Core>

#include "estimation/uct/uct_pair_blocking.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// The envelope apparent rate of bands 0 to 3 [rad/s]: 40, 400, 4000 and 8000 arcsec/s. A faster
// tracklet is in band 4, which no reach bounds.
inline constexpr std::array<double, 4> RATE_BAND_ENVELOPES = {0.00019392547244381436, 0.0019392547244381437,
                                                              0.019392547244381435, 0.03878509448876287};

// The first band whose envelope the rate does not exceed, else 4.
[[nodiscard]] std::uint8_t rate_band(double rate);

// A cone of possible orbit poles: unit centre and angular radius [rad].
struct PoleCap {
    Eigen::Vector3d centre = Eigen::Vector3d::UnitZ();
    double radius = 0.0;
};

struct BlockingKey {
    time::ModifiedJulianDate epoch;  // the tracklet fit's
    double right_ascension = 0.0;    // rad, [0, 2 pi)
    double declination = 0.0;        // rad, [-pi/2, pi/2]
    Eigen::Vector3d observer = Eigen::Vector3d::Zero();  // km, zero when not finite
    std::uint8_t rate_band = 0;
    bool sky_usable = false;  // rate, right ascension and declination were finite
    std::optional<PoleCap> pole_cap;
};

// The scope's parameters as numbers: the durations in seconds.
struct BlockingGates {
    double max_gap = 0.0;
    double cross_night_tolerance = 0.0;
    double reach_factor = 0.0;
    double angular_slack = 0.0;
    double min_range = 0.0;
    bool has_pole_stage = false;
    double long_gap = 0.0;
    double pole_slack = 0.0;
    double pole_drift_rate = 0.0;

    // Nothing for the scopes without an indexed test (None, SameSensor).
    [[nodiscard]] static std::optional<BlockingGates> of(const UCTPairBlocking& scope);
};

// Whether the pair may be scored: the sky stage (a gap within max_gap, or within
// cross_night_tolerance of a whole number of sidereal days, and a sky separation within the
// reach of the faster band plus parallax), else the pole stage (a gap within long_gap and pole
// caps that overlap after drift). Symmetric; whatever cannot be evaluated admits the pair.
[[nodiscard]] bool admits(const BlockingGates& gates, const BlockingKey& first, const BlockingKey& second);

}  // namespace tarvelo::estimation
