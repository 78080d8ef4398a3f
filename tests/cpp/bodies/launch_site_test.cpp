// The launch corridor: bounds refused outside [0, 2 pi), headings reduced across the 0/2 pi wrap.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bodies/launch_site.hpp"

namespace {

using tarvelo::bodies::LaunchSite;
// TWO_PI is used as a min bound below to show that the upper end of the domain is excluded, so the
// domain is half-open.
constexpr double TWO_PI = 6.283185307179586;

TEST(LaunchSite, BoundsAndContainsAzimuthAcrossTheWrap) {
    const tarvelo::elements::GeodeticPosition pad;
    EXPECT_EQ(LaunchSite::make(pad, TWO_PI, 1.0).error(),
              "launch-site corridor min azimuth 6.283185307179586 is outside the domain [0, 2π)");
    EXPECT_EQ(LaunchSite::make(pad, 1.0, -0.5).error(), "launch-site corridor max azimuth -0.5 is outside the domain [0, 2π)");
    EXPECT_EQ(LaunchSite::make(pad, std::nan(""), 1.0).error(),
              "launch-site corridor min azimuth NaN is outside the domain [0, 2π)");
    const auto plain = *LaunchSite::make(pad, 1.0, 2.0);
    // Because min exceeds max, this corridor wraps through zero and covers [6.0, 2π) together with
    // [0, 0.5].
    const auto wrapping = *LaunchSite::make(pad, 6.0, 0.5);
    // Equal bounds give a single allowed heading with no tolerance, so 1e-12 away from it counts
    // as outside.
    const auto single = *LaunchSite::make(pad, 1.0, 1.0);
    struct Case {
        // Holding a reference is fine here because the three sites outlive the loop.
        const LaunchSite& site;
        double azimuth;
        bool inside;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Headings are reduced before the check, so 1.5 + 2π becomes 1.5 and -0.1 becomes about 6.18.
    // NaN and infinity cannot be reduced and are reported as outside.
    for (const Case& c : {Case{plain, 1.0, true}, Case{plain, 2.0, true}, Case{plain, 2.0000001, false},
                          Case{plain, 1.5 + TWO_PI, true}, Case{plain, 1.5 - TWO_PI, true},
                          Case{wrapping, 6.1, true}, Case{wrapping, 0.0, true}, Case{wrapping, 0.5, true},
                          Case{wrapping, 3.0, false}, Case{wrapping, -0.1, true}, Case{wrapping, TWO_PI + 0.2, true},
                          Case{single, 1.0, true}, Case{single, 1.0 + 1e-12, false},
                          Case{plain, std::nan(""), false}, Case{wrapping, inf, false}})
        EXPECT_EQ(c.site.contains_azimuth(c.azimuth), c.inside) << c.azimuth;
}

}  // namespace
