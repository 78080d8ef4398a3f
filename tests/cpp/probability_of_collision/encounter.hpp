#pragma once
// Encounter fixtures shared by the collision-probability tests.
#include <Eigen/Geometry>

#include "elements/cartesian_state.hpp"

namespace tarvelo::events::test {

inline elements::CartesianState state(const Eigen::Vector3d& r, const Eigen::Vector3d& v,
                                      std::int64_t nanoseconds = 0,
                                      frames::ReferenceFrame frame = frames::ReferenceFrame::J2000) {
    elements::CartesianState s;
    s.epoch = time::ModifiedJulianDate::from_parts(60000, 43'200'000'000'000 + nanoseconds, time::TimeSystem::UTC);
    s.position = elements::CartesianVector::from_eigen(r);
    s.velocity = elements::CartesianVector::from_eigen(v);
    s.reference_frame = frame;
    return s;
}

// A LEO crossing: b passes a at 14.5 km/s nearly head on, missing by `miss` km across the track.
struct Crossing {
    elements::CartesianState a, b;
};

inline Crossing crossing(double miss_radial, double miss_cross) {
    const Eigen::Vector3d ra(7000.0, 0.0, 0.0), va(0.0, 7.5, 0.0);
    const Eigen::Vector3d vb(0.0, -7.0, 1.2);
    const Eigen::Vector3d rb = ra + Eigen::Vector3d(miss_radial, 0.0, 0.0) + miss_cross * va.cross(vb).normalized();
    return {state(ra, va), state(rb, vb)};
}

}  // namespace tarvelo::events::test
