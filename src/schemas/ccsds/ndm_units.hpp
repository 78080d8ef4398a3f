#pragma once
// Units stated in a message ("[km]" in KVN, units="km" in XML) against the unit the
// standard gives a keyword. A value in the standard unit reads as written; one in
// another unit of the same quantity (km for m, m**2/s for km**2/s) is converted,
// so that nothing is read at the wrong scale; any other unit is refused.
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "schemas/ccsds/ndm_error.hpp"

namespace tarvelo::schemas::ccsds {

// The conversion of a value into the standard unit: multiply by `multiplier`, then
// divide by `divisor` (one of them 1, the other the ratio of the two units), so the
// value is rounded once; a product with the inverse of a power of ten would not be.
struct UnitConversion {
    double multiplier = 1.0;
    double divisor = 1.0;

    [[nodiscard]] double apply(double value) const { return value * multiplier / divisor; }
    [[nodiscard]] bool is_identity() const { return multiplier == 1.0 && divisor == 1.0; }
    // This conversion followed by a division by `record_divisor` (the standard unit into
    // a record's, 1000 for m to km), as one step: still one rounding, and none for a
    // value stated in the record's own unit.
    [[nodiscard]] UnitConversion then_divided_by(double record_divisor) const {
        const double down = divisor * record_divisor;
        if (multiplier >= down) return {multiplier / down, 1.0};
        return {1.0, down / multiplier};
    }
};

// The conversion from the `stated` unit (none: the standard one) to `standard`, or
// UnitMismatch naming the keyword, both units and `line` (the source line of the
// keyword line or element). Units are compared ignoring ASCII case and blanks.
[[nodiscard]] std::expected<UnitConversion, NdmError> conversion_to_standard(std::string_view keyword,
                                                                            std::optional<std::string_view> stated,
                                                                            std::string_view standard,
                                                                            std::size_t line);

}  // namespace tarvelo::schemas::ccsds
