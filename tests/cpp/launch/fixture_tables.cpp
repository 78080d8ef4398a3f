// The Earth-orientation and leap-second fixtures (MJD 57700 .. 57800), the space-weather table and
// the Sun and Moon of the same weeks are this program's data directory: every ascent starts from a
// pad turned from ITRF into TEME, and burns fly numerically integrated satellites with drag.
#include "../support/data_dir.hpp"

namespace {
const bool installed = [] {
    tarvelo::test::use_fixture_data_dir({"eop/finals.1980", "eop/finals.2000", "eop/tai-utc.dat",
                                         "spaceweather/space-weather.csv", "sun_moon/sun.441", "sun_moon/moon.441"});
    return true;
}();
}  // namespace
