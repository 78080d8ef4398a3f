#pragma once
// The admissible region of an angles-only tracklet fit: the (range, range-rate) pairs that, with
// the fitted line of sight and its rate, give a closed Earth orbit inside perigee, apogee and
// eccentricity bounds, optionally also consistent with the measured line-of-sight curvature.
// Particles are drawn deterministically (Halton sequence or grid).
//
// References: Milani et al. (2004), Orbit determination with very short arcs I, Celest. Mech.
// Dyn. Astron. 90; DeMars & Jah (2013), Probabilistic initial orbit determination using Gaussian
// mixture models, J. Guid. Control Dyn. 36.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "estimation/tracklets/tracklet_fitting.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"

namespace tarvelo::estimation {

// Altitudes above the WGS-84 equatorial radius 6378.137 km. The defaults are the UCT candidate
// generator's.
struct ARBounds {
    double perigee_altitude_min = 150.0;   // km
    double apogee_altitude_max = 50000.0;  // km
    double eccentricity_max = 0.99;
    std::optional<double> curvature_k_sigma = 5.0;  // absent: no curvature gate
};

struct RegionParticle {
    double range = 0.0;       // km
    double range_rate = 0.0;  // km/s
    double weight = 1.0;
};

// The largest number of grid points a region samples: bounds the particle list (24 bytes each)
// and the admissibility tests before anything is allocated.
inline constexpr std::uint64_t MAX_GRID_POINTS = 1'000'000;

struct AdmissibleRegion {
    time::ModifiedJulianDate fit_epoch;
    ARBounds bounds;
    std::vector<RegionParticle> particles;

    // Every numerical trouble is a rejected point, so the region may be empty; the only failure
    // is a grid of more than MAX_GRID_POINTS points, refused before sampling.
    [[nodiscard]] static std::expected<AdmissibleRegion, std::string> from_fit(const TrackletFit& fit,
                                                                             const ARBounds& bounds,
                                                                             const AdmissibleRegionSampling& sampling,
                                                                             double mu);
};

// The line of sight of a fit with its partial derivatives, and the observer's motion.
struct LineOfSight {
    Eigen::Vector3d e, e_dot;           // unit direction and its rate
    Eigen::Vector3d e_a, e_d;           // de/d(ra), de/d(dec)
    Eigen::Vector3d e_aa, e_ad, e_dd;   // second partials
    Eigen::Vector3d observer, observer_velocity;  // km, km/s (zero without a velocity)

    [[nodiscard]] static LineOfSight of(const TrackletFit& fit);
    // The inertial state of the point at range rho [km] moving with range rate rho_dot [km/s].
    [[nodiscard]] Eigen::Vector3d position(double rho) const { return observer + rho * e; }
    [[nodiscard]] Eigen::Vector3d velocity(double rho, double rho_dot) const {
        return observer_velocity + rho_dot * e + rho * e_dot;
    }
};

// [rho_min, rho_max] from the perigee sphere (or the observer) to the apogee sphere along the
// line of sight, capped at 200,000 km and at least 1 km wide.
[[nodiscard]] std::pair<double, double> range_interval(const LineOfSight& los, const ARBounds& bounds);

// The circular orbits a fit admits inside the bounds' perigee and apogee radii, nearest first: at
// each such range the range rate puts the velocity at right angles to the position and the speed
// is the circular speed. A short arc fits distant, eccentric orbits about as well as the true one,
// and a sample spread over ranges out to the apogee bound rarely lands near a low object; these
// points are where a low, near-circular object lies. Found by a scan of 512 ranges spaced
// geometrically over the range interval and bisection of each sign change of
// v^2 - mu / |r|; empty when the fit admits none.
[[nodiscard]] std::vector<RegionParticle> circular_points(const TrackletFit& fit, const ARBounds& bounds, double mu);

// The radical inverse of `index` in `base`: the Halton coordinate of that index.
[[nodiscard]] double radical_inverse(std::uint64_t index, std::uint64_t base);

}  // namespace tarvelo::estimation
