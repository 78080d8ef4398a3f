// The USNO leap-second table.
#include "eop/leap_seconds.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) { (void)tarvelo::eop::parse_leap_seconds(text); }
