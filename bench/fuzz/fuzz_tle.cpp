// Two-line element sets: the first two lines as one set, then the whole input as a catalogue.
#include "catalogs/tle_catalog.hpp"
#include "elements/tle.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) {
    const auto first_end = text.find('\n');
    const std::string_view line1 = text.substr(0, first_end);
    const std::string_view rest = first_end == std::string_view::npos ? std::string_view{} : text.substr(first_end + 1);
    if (const auto tle = tarvelo::elements::TLE::parse(line1, rest.substr(0, rest.find('\n')), std::nullopt))
        (void)tle->epoch.to_iso();
    (void)tarvelo::catalogs::TLECatalog::from_tle_text(text);
}
