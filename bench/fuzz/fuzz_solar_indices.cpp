// The JB2008 solar indices and DTC files.
#include "eop/solar_indices.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) {
    (void)tarvelo::eop::parse_solar_flux(text);
    (void)tarvelo::eop::parse_dtc(text);
}
