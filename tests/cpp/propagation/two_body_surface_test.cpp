#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "propagation/two_body.hpp"
#include "propagation/two_body_surface.hpp"

namespace tarvelo::propagation {
namespace {

constexpr double earth_mu = 398600.4418;
using Vec = std::array<double, 3>;

Vec scaled(const Vec& v, double k) { return {v[0] * k, v[1] * k, v[2] * k}; }

// A start and the time to the end of an arc of a known conic.
struct Arc {
    Vec r0, v0;
    double dt;
};

// From apogee `ra` along `up`, moving along `along`, on an ellipse of perigee radius `rp`, for
// `periods` of its period.
Arc from_apogee(double rp, double ra, const Vec& up, const Vec& along, double periods) {
    const double a = (rp + ra) / 2.0;
    const double speed = std::sqrt(earth_mu * rp / (a * ra));
    return {scaled(up, ra), scaled(along, speed), periods * 2.0 * std::numbers::pi * std::sqrt(a * a * a / earth_mu)};
}

// `before` seconds before perigee (radius rp along x, moving along y) of a hyperbola of eccentricity 1.5.
Arc to_hyperbolic_perigee(double rp, double before, double dt) {
    const auto start = propagate_two_body({rp, 0, 0}, {0, std::sqrt(earth_mu * 2.5 / rp), 0}, -before, earth_mu, 200);
    EXPECT_TRUE(start.has_value());
    return {start->position, start->velocity, dt};
}

bool meets(const Arc& arc) {
    const auto end = propagate_two_body(arc.r0, arc.v0, arc.dt, earth_mu, 200);
    EXPECT_TRUE(end.has_value());
    return two_body_arc_meets_surface(arc.r0, arc.v0, end->position, arc.dt, earth_mu);
}

TEST(TwoBodySurface, ArcsOfKnownConics) {
    const Vec x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const double leo = 6578.137;  // 200 km above the equator
    struct Case {
        const char* name;
        Arc arc;
        bool meets;
    };
    const Case cases[] = {
        // Perigee 8 km below the equatorial radius: under the surface at the equator...
        {"equatorial perigee, one period", from_apogee(6370.0, 7000.0, x, y, 1.0), true},
        {"equatorial perigee, backward", from_apogee(6370.0, 7000.0, x, scaled(y, -1.0), -0.6), true},
        {"equatorial perigee, not reached", from_apogee(6370.0, 7000.0, x, y, 0.3), false},
        {"equatorial perigee, over three orbits from past it", from_apogee(6370.0, 7000.0, x, y, 3.2), true},
        // ... but 13 km above the polar radius over the pole.
        {"polar perigee", from_apogee(6370.0, 7000.0, z, x, 1.0), false},
        {"circular 200 km, three days", {{leo, 0, 0}, {0, 0, std::sqrt(earth_mu / leo)}, 3 * 86400.0}, false},
        {"hyperbola through the Earth", to_hyperbolic_perigee(3000.0, 2000.0, 2000.0), true},
        {"hyperbola, still outside", to_hyperbolic_perigee(3000.0, 2000.0, 200.0), false},
        {"hyperbola past perigee above the surface", to_hyperbolic_perigee(6500.0, 2000.0, 4000.0), false},
        {"straight fall, ends below", {{7000.0, 0, 0}, {-1.0, 0, 0}, 300.0}, true},
        {"straight fall, ends above", {{7000.0, 0, 0}, {-1.0, 0, 0}, 60.0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(meets(c.arc), c.meets) << c.name;
}

}  // namespace
}  // namespace tarvelo::propagation
