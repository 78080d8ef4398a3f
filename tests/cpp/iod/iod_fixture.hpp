#pragma once
// Three sightings of an unperturbed orbit, simulated from a middle state by two-body propagation.
#include <array>
#include <cmath>
#include <cstdint>

#include <Eigen/Core>

#include "estimation/iod/angles_only_observation.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo::test {

inline constexpr double IOD_MU = 398600.4418;

inline time::ModifiedJulianDate iod_epoch(double seconds) {
    return time::ModifiedJulianDate::from_parts(
        60000, 43'200'000'000'000 + static_cast<std::int64_t>(std::llround(seconds * 1e9)), time::TimeSystem::UTC);
}

inline Eigen::Vector3d propagated(const Eigen::Vector3d& r, const Eigen::Vector3d& v, double dt) {
    const auto s = propagation::propagate_two_body({r.x(), r.y(), r.z()}, {v.x(), v.y(), v.z()}, dt, IOD_MU, 100);
    return {s->position[0], s->position[1], s->position[2]};
}

// Sightings at offsets[k] seconds from observers at sites[k] of the orbit through (r, v) at 0 s.
inline std::array<estimation::AnglesOnlyObservation, 3> sightings(const Eigen::Vector3d& r, const Eigen::Vector3d& v,
                                                                   const std::array<double, 3>& offsets,
                                                                   const std::array<Eigen::Vector3d, 3>& sites) {
    std::array<estimation::AnglesOnlyObservation, 3> out;
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3d los = (propagated(r, v, offsets[k]) - sites[k]).normalized();
        out[k] = {std::atan2(los.y(), los.x()), std::asin(los.z()), {sites[k].x(), sites[k].y(), sites[k].z()},
                  iod_epoch(offsets[k])};
    }
    return out;
}

// The worked case of the method descriptions: a 7000 km orbit seen from three equatorial sites.
struct WorkedCase {
    Eigen::Vector3d r{7000.0, 0.0, 0.0};
    Eigen::Vector3d v = 7.546 * Eigen::Vector3d(0.0, std::cos(0.5), std::sin(0.5));
    std::array<Eigen::Vector3d, 3> sites;
    WorkedCase() {
        for (int k = 0; k < 3; ++k) sites[k] = 6378.0 * Eigen::Vector3d(std::cos(0.2 + 0.01 * k), std::sin(0.2 + 0.01 * k), 0.0);
    }
    [[nodiscard]] std::array<estimation::AnglesOnlyObservation, 3> observations() const {
        return sightings(r, v, {-300.0, 0.0, 300.0}, sites);
    }
};

}  // namespace tarvelo::test
