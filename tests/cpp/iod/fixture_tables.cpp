// The leap-second fixture is this program's data directory: the time elapsed between two UTC
// epochs needs the table, and a test program never downloads it.
#include "../support/data_dir.hpp"

namespace {
const bool installed = [] {
    tarvelo::test::use_fixture_data_dir({"eop/tai-utc.dat"});
    return true;
}();
}  // namespace
