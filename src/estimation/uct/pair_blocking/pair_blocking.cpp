/*
 * Implements the pair eligibility test. pair_blocking_sky_key reduces a tracklet fit to normalised
 * sky angles, an observer position, a rate band and an optional pole cap. BlockingEnvelope::of
 * turns a sky or sky-or-pole scope into plain seconds and radians. admits reads two keys and runs
 * the sky stage, then the pole stage if the sky stage refuses. The sky stage first picks a gap
 * (direct, or folded by whole sidereal days), then compares the great-circle separation with a
 * reach built from slack, band rate times gap, and observer parallax.
 */
#include "estimation/uct/pair_blocking/pair_blocking.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvelo::estimation {
namespace {

// Great-circle separation by the haversine, well conditioned at small angles.
double sky_separation(const SkyBlockingKey& a, const SkyBlockingKey& b) {
    const double sd = std::sin((b.declination - a.declination) / 2.0);
    const double sa = std::sin((b.right_ascension - a.right_ascension) / 2.0);
    const double x = sd * sd + std::cos(a.declination) * std::cos(b.declination) * sa * sa;
    // The min keeps a sqrt(x) that rounding has pushed just above 1 from making asin return NaN.
    return 2.0 * std::asin(std::min(1.0, std::sqrt(x)));
}

// The gap the sky stage works with, or nothing when the pair is outside both time windows.
std::optional<double> sky_gap(const BlockingEnvelope& gates, double dt) {
    const double g = std::abs(dt);
    if (!std::isfinite(g)) return std::nullopt;
    // A gap equal to max_gap still counts: with max_gap 1800 s, dt = -1800 gives h = 1800.
    if (gates.max_gap >= g) return g;
    // A zero, negative or NaN tolerance turns the cross-night window off.
    if (!(gates.cross_night_tolerance > 0.0)) return std::nullopt;
    const double m = std::round(dt / SIDEREAL_DAY);  // halves away from zero
    const double folded = std::abs(dt - m * SIDEREAL_DAY);
    // Example: dt = 86500 s gives m = 1 and folded = 335.9 s, admitted when the tolerance is at
    // least that. Requiring |m| >= 1 stops m = 0 from widening the direct window when the
    // tolerance exceeds max_gap.
    if (std::abs(m) >= 1.0 && folded <= gates.cross_night_tolerance) return folded;
    return std::nullopt;
}

// Keys that cannot be located, and band 4, which has no envelope, admit the pair rather than drop
// it.
bool sky_admits(const BlockingEnvelope& gates, const SkyBlockingKey& a, const SkyBlockingKey& b, double h) {
    if (!a.valid || !b.valid) return true;
    // The faster band sets the envelope, which keeps the test symmetric.
    const std::uint8_t band = std::max(a.rate_band, b.rate_band);
    if (band > 3) return true;
    const double d = (b.observer_position - a.observer_position).norm();
    double parallax = 0.0;
    if (d != 0.0 && std::isfinite(d)) {
        const double x = d / (2.0 * gates.min_range);
        // Two observers d apart see an object at least min_range away shifted by at most 2 asin(d
        // / 2 min_range). With d = 12000 km and min_range = 20000 km, x = 0.3 and the parallax is
        // 0.609 rad.
        parallax = x >= 1.0 ? std::numbers::pi : 2.0 * std::asin(x);
    }
    // Example: band 0, h = 600 s, factor 2 and slack 0.003 give a reach of 0.003 + 1200 * 1.939e-4
    // = 0.2357 rad before parallax.
    const double reach = gates.angular_slack + h * (gates.reach_factor * RATE_BAND_ENVELOPES[band]) + parallax;
    if (!(reach < std::numbers::pi)) return true;  // beyond half the sky, or not a number
    return reach >= sky_separation(a, b);
}

}  // namespace

// The envelopes ascend, so the first one not exceeded is the tightest. A NaN rate compares false
// everywhere and falls to band 4.
std::uint8_t rate_band(double rate) {
    for (std::uint8_t band = 0; band < RATE_BAND_ENVELOPES.size(); ++band)
        if (rate <= RATE_BAND_ENVELOPES[band]) return band;
    return 4;
}

SkyBlockingKey pair_blocking_sky_key(const TrackletFit& fit, double rate_bound, std::optional<OrbitPoleCap> pole_cap) {
    SkyBlockingKey key;
    key.pole_cap = pole_cap;
    key.epoch = fit.epoch;
    const double ra = fit.right_ascension, dec = fit.declination;
    if (std::isfinite(ra)) {
        // fmod keeps the sign of ra, so a negative angle is shifted up one turn: -0.1 becomes 2 pi
        // - 0.1.
        key.right_ascension = std::fmod(ra, 2.0 * std::numbers::pi);
        if (key.right_ascension < 0.0) key.right_ascension += 2.0 * std::numbers::pi;
        if (key.right_ascension >= 2.0 * std::numbers::pi) key.right_ascension = 0.0;  // -tiny + 2 pi rounds up
    }
    if (std::isfinite(dec)) key.declination = std::clamp(dec, -std::numbers::pi / 2.0, std::numbers::pi / 2.0);
    const Eigen::Vector3d observer = fit.observer_state.position.to_eigen();
    if (observer.allFinite()) key.observer_position = observer;
    key.rate_band = rate_band(rate_bound);
    // The observer position does not affect validity. An invalid key still carries its epoch and
    // pole cap, which the pole stage reads.
    key.valid = std::isfinite(rate_bound) && rate_bound >= 0.0 && std::isfinite(ra) && std::isfinite(dec);
    return key;
}

// Only the two sky variants yield an envelope. has_pole_stage stays false for the plain sky scope,
// so admits ends after the sky stage.
std::optional<BlockingEnvelope> BlockingEnvelope::of(const UCTPairBlocking& scope) {
    const auto sky_gates = [](const BlockSkyRateTime& sky) {
        BlockingEnvelope g;
        g.max_gap = sky.max_gap.in_seconds();
        g.cross_night_tolerance = sky.cross_night_tolerance.in_seconds();
        g.reach_factor = sky.reach_factor;
        g.angular_slack = sky.angular_slack;
        g.min_range = sky.min_range;
        return g;
    };
    if (const auto* sky = std::get_if<BlockSkyRateTime>(&scope.variant)) return sky_gates(*sky);
    const auto* both = std::get_if<BlockSkyRateTimeOrOrbitPole>(&scope.variant);
    if (!both) return std::nullopt;
    BlockingEnvelope g = sky_gates(both->sky);
    g.has_pole_stage = true;
    g.long_gap = both->long_gap.in_seconds();
    g.pole_slack = both->pole_slack;
    g.pole_drift_rate = both->pole_drift_rate;
    return g;
}

bool admits(const BlockingEnvelope& gates, const SkyBlockingKey& first, const SkyBlockingKey& second) {
    // Epochs the time tables cannot relate have no gap: neither stage can admit the pair, which
    // is then counted cannot-judge instead of stopping the grouping.
    const auto difference = second.epoch.sub(first.epoch);
    if (!difference) return false;
    const double dt = difference->in_seconds();
    // A pair inside a time window that the sky stage refuses still reaches the pole stage.
    if (const auto h = sky_gap(gates, dt); h && sky_admits(gates, first, second, *h)) return true;
    const double g = std::abs(dt);
    // The pole stage uses the raw gap, not the folded one. A gap exactly at long_gap passes.
    if (!gates.has_pole_stage || !std::isfinite(g) || g > gates.long_gap) return false;
    if (!first.pole_cap || !second.pole_cap) return true;
    const double allowance =
        first.pole_cap->radius + second.pole_cap->radius + gates.pole_slack + g * gates.pole_drift_rate;
    if (allowance >= std::numbers::pi) return true;
    // The clamp keeps acos defined when the dot product of unit vectors rounds past ±1.
    return std::acos(std::clamp(first.pole_cap->centre.dot(second.pole_cap->centre), -1.0, 1.0)) <= allowance;
}

}  // namespace tarvelo::estimation
