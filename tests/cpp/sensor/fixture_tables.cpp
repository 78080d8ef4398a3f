// The Earth-orientation and leap-second fixtures (MJD 57700 .. 57800), the space-weather tables and
// the Sun and Moon of January 2017 (for numerically integrated satellites) are this program's data
// directory.
#include "../support/data_dir.hpp"

namespace {
const bool installed = [] {
    tarvelo::test::use_fixture_data_dir({"eop/finals.1980", "eop/finals.2000", "eop/tai-utc.dat",
                                    "spaceweather/space-weather.csv", "spaceweather/SOLFSMY.TXT",
                                    "spaceweather/DTCFILE.TXT", "sun_moon/sun.441", "sun_moon/moon.441"});
    return true;
}();
}  // namespace
