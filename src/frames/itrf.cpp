/*
 * Maps ITRF to PEF and back, using polar motion read from finals.2000 at the epoch's UTC date, as
 * a fixed rotation.
 */
#include "frames/itrf.hpp"

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "eop/finals.hpp"
#include "frames/epoch_values.hpp"

namespace tarvelo::frames::itrf {

std::expected<StateRotation, FrameError> to_pef_rotation(const time::ModifiedJulianDate& epoch) {
    const auto utc = utc_date(epoch);
    if (!utc) return std::unexpected(utc.error());
    // Captures utc by reference and dereferences it, so it may only be called after the UTC check
    // has passed. Both table failures share its message.
    const auto failed = [&](const eop::EopError& e) {
        return std::unexpected(FrameError::earth_orientation(fmt::format(
            "IERS Finals 2000A EOP lookup failed at MJD UTC {}: {}", text::plain(*utc), e.message())));
    };
    const auto table = eop::Finals2000::get_or_load();
    if (!table) return failed(table.error());
    const auto row = (*table)->at_mjd(false, *utc);
    if (!row) return failed(row.error());
    // The transpose of the orthogonal PEF to ITRF matrix is its inverse, so this is ITRF to PEF.
    return StateRotation::fixed(pef_to_itrf_matrix(row->polar_x, row->polar_y).transpose());
}

std::expected<FrameVectors, FrameError> to_pef(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                               const std::optional<Vector3>& v) {
    const auto rotation = to_pef_rotation(epoch);
    if (!rotation) return std::unexpected(rotation.error());
    return apply(*rotation, r, v);
}

std::expected<FrameVectors, FrameError> from_pef(const time::ModifiedJulianDate& epoch, const Vector3& r,
                                                 const std::optional<Vector3>& v) {
    const auto rotation = to_pef_rotation(epoch);
    if (!rotation) return std::unexpected(rotation.error());
    // PEF to ITRF reuses the same lookup through the inverse rotation.
    return apply(rotation->inverse(), r, v);
}

}  // namespace tarvelo::frames::itrf
