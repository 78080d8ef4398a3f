#pragma once
// The eligibility test of a tracklet pair under a SkyRateTime or SkyRateTimeOrOrbitPole scope,
// over the blocking keys that pair scoring builds, one per pooled tracklet.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <Eigen/Core>

#include "estimation/tracklets/tracklet_fitting.hpp"
#include "estimation/uct/pair_blocking/uct_pair_blocking.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// A sensor sees the same sky one sidereal day later [s].
inline constexpr double SIDEREAL_DAY = 86164.0905;

// The envelope apparent rate of bands 0 to 3 [rad/s]: 40, 400, 4000 and 8000 arcsec/s. A faster
// tracklet is in band 4, which no reach bounds.
inline constexpr std::array<double, 4> RATE_BAND_ENVELOPES = {0.00019392547244381436, 0.0019392547244381437,
                                                              0.019392547244381435, 0.03878509448876287};

// The first band whose envelope the rate does not exceed, else 4.
[[nodiscard]] std::uint8_t rate_band(double rate);

// A spherical cap on the unit sphere holding the orbit-plane normal of every hypothesis of a
// tracklet's cloud: unit centre and angular radius [rad].
struct OrbitPoleCap {
    Eigen::Vector3d centre = Eigen::Vector3d::UnitZ();
    double radius = 0.0;
};

// What the blocking of one usable tracklet reads, fixed when the tracklet's evidence is built.
struct SkyBlockingKey {
    std::optional<OrbitPoleCap> pole_cap;
    time::ModifiedJulianDate epoch;  // the tracklet fit's
    std::size_t tracklet_index = 0;  // pool index, set by the blocking index
    double offset = 0.0;             // s from the blocking index's reference epoch, set by it
    double right_ascension = 0.0;    // rad, [0, 2 pi), 0 when not finite
    double declination = 0.0;        // rad, [-pi/2, pi/2], 0 when not finite
    Eigen::Vector3d observer_position = Eigen::Vector3d::Zero();  // km, inertial; zero when not finite
    std::uint8_t rate_band = 0;
    bool valid = false;  // rate bound, right ascension and declination were finite
};

// The key of a fitted tracklet: right ascension wrapped into [0, 2 pi) and declination clamped,
// each 0 when not finite; the observer at the origin when any component is not finite; valid when
// the rate bound [rad/s] is finite and non-negative and both angles are finite.
[[nodiscard]] SkyBlockingKey pair_blocking_sky_key(const TrackletFit& fit, double rate_bound,
                                                   std::optional<OrbitPoleCap> pole_cap);

// The scope's parameters as numbers: the durations in seconds.
struct BlockingEnvelope {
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
    [[nodiscard]] static std::optional<BlockingEnvelope> of(const UCTPairBlocking& scope);
};

// Whether the pair may be scored: the sky stage (a gap within max_gap, or within
// cross_night_tolerance of a whole number of sidereal days, and a sky separation within the
// reach of the faster band plus parallax), else the pole stage (a gap within long_gap and pole
// caps that overlap after drift). Symmetric. Within a time window, what cannot be located or
// bounded admits the pair; without a gap (epochs the time tables cannot relate) nothing does.
[[nodiscard]] bool admits(const BlockingEnvelope& gates, const SkyBlockingKey& first, const SkyBlockingKey& second);

}  // namespace tarvelo::estimation
