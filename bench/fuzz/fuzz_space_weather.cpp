// The CelesTrak space-weather CSV.
#include "eop/space_weather.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) { (void)tarvelo::eop::parse_space_weather(text); }
