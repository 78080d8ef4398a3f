// The Earth-orientation and leap-second fixtures (MJD 57700 .. 57800) are this program's data
// directory: every ascent starts from a pad turned from ITRF into TEME.
#include "../support/data_dir.hpp"

namespace {
const bool installed = [] {
    tarvelo::test::use_fixture_data_dir({"eop/finals.1980", "eop/finals.2000", "eop/tai-utc.dat"});
    return true;
}();
}  // namespace
