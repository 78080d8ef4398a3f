/*
 * Decides how a value stated in one unit reaches the keyword's standard unit. Both unit texts are
 * first put in canonical form (trimmed, upper case, spaces removed). Equal texts need no
 * conversion. Otherwise both must be in UNITS with the same quantity, and the ratio of their SI
 * sizes becomes a multiplier or a divisor that is never below 1.
 */
#include "schemas/ccsds/ndm_units.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "schemas/ccsds/ndm_text.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// Units of the CCSDS messages by quantity, with their size in the quantity's SI unit.
struct KnownUnit {
    // Lookups compare this text exactly against canonical() output, so entries must already be
    // upper case with no spaces.
    std::string_view text;  // upper case, no blanks
    std::string_view quantity;
    double si;
};

// D and DAY both map to 86400 s. A unit missing from this table is accepted only when its text
// equals the standard unit's text.
constexpr std::array<KnownUnit, 17> UNITS = {{
    {"M", "length", 1.0},
    {"KM", "length", 1e3},
    {"M/S", "speed", 1.0},
    {"KM/S", "speed", 1e3},
    {"M/S**2", "acceleration", 1.0},
    {"KM/S**2", "acceleration", 1e3},
    {"M**2", "area", 1.0},
    {"KM**2", "area", 1e6},
    {"M**2/S", "area rate", 1.0},
    {"KM**2/S", "area rate", 1e6},
    {"M**2/S**2", "velocity variance", 1.0},
    {"KM**2/S**2", "velocity variance", 1e6},
    {"S", "duration", 1.0},
    {"MIN", "duration", 60.0},
    {"H", "duration", 3600.0},
    {"D", "duration", 86400.0},
    {"DAY", "duration", 86400.0},
}};

std::string canonical(std::string_view units) {
    std::string text = trimmed_upper(units);
    // Only the space character is erased; for example " km / s " becomes "KM/S". A tab between the
    // parts would remain, and such a unit would not be found.
    std::erase(text, ' ');
    return text;
}

const KnownUnit* known(std::string_view canonical_text) {
    const auto found = std::ranges::find(UNITS, canonical_text, &KnownUnit::text);
    return found == UNITS.end() ? nullptr : &*found;
}

}  // namespace

std::expected<UnitConversion, NdmError> conversion_to_standard(std::string_view keyword,
                                                              std::optional<std::string_view> stated,
                                                              std::string_view standard, std::size_t line) {
    // No stated unit means the value is already in the standard unit.
    if (!stated) return UnitConversion{};
    const std::string found = canonical(*stated);
    const std::string wanted = canonical(standard);
    // This is checked before any lookup, so a standard unit absent from UNITS still accepts its
    // own text.
    if (found == wanted) return UnitConversion{};
    const KnownUnit* from = known(found);
    const KnownUnit* to = known(wanted);
    // An unknown unit on either side, or a different quantity (km for s), yields UnitMismatch
    // carrying the units as written.
    if (!from || !to || from->quantity != to->quantity)
        return std::unexpected(NdmError::unit_mismatch(keyword, standard, *stated, line));
    // Stated KM with standard M: 1e3 / 1 gives multiplier 1000. Stated M**2 with standard KM**2:
    // 1e6 / 1 gives divisor 1e6.
    if (from->si >= to->si) return UnitConversion{from->si / to->si, 1.0};
    return UnitConversion{1.0, to->si / from->si};
}

}  // namespace tarvelo::schemas::ccsds
