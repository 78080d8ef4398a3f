// Horizons state-vector tables (the Sun and Moon ephemeris files).
#include "elements/horizons_table.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) { (void)tarvelo::elements::parse_horizons_table(text); }
