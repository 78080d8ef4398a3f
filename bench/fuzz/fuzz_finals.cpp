// IERS finals tables, read as either model's table.
#include "eop/finals.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) {
    for (const std::string_view name : {"finals.1980", "finals.2000"})
        if (const auto table = tarvelo::eop::parse_finals(text, name))
            (void)table->at_mjd(true, static_cast<double>(table->first_mjd) + 0.5);
}
