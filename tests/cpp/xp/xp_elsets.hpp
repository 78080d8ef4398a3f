#pragma once
// Element sets of the SGP4 verification set (LEO, 12-hour, Molniya, geostationary)
// re-typed as ephemeris type 4, with the B-term and agom fields of that type.
#include <string>
#include <vector>

#include "elements/tle.hpp"

namespace tarvelo::test {

struct XpElset {
    const char* name;
    std::string line1, line2;
};

// Column 63 becomes '4'; columns 45-52 carry agom (m^2/kg), 54-61 the B-term
// (the set's B* times 12.741621).
inline std::vector<XpElset> xp_elsets() {
    return {
        {"LEO 06251", "1 06251U 62025E   06176.82412014  .00008885  10000-1  16320-2 4  3985",
         "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"},
        {"GPS 28129", "1 28129U 03058A   06175.57071136 -.00000104  20000-1  00000-0 4   459",
         "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"},
        {"Molniya 08195", "1 08195U 75081A   06176.33215444  .00000099  00000-0  15128-2 4   813",
         "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"},
        {"GEO 28626", "1 28626U 05008A   06176.46683397 -.00000205  10000-1  00000-0 4  2190",
         "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"},
    };
}

inline elements::TLE parse_xp(const XpElset& set) {
    return *elements::TLE::parse(set.line1, set.line2);
}

}  // namespace tarvelo::test
