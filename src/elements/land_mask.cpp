#include "elements/land_mask.hpp"

#include <cmath>

namespace tarvelo::elements {
namespace {

// 180/pi as a literal, so every caller multiplies by the same double.
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double CELLS_PER_DEGREE = 4.0;

// floor(x) as an index in [0, last]: NaN and negatives give 0, anything past `last`
// (infinity included) gives `last`; the cast never sees a value it cannot hold.
std::size_t clamped_index(double x, std::size_t last) {
    const double f = std::floor(x);
    if (!(f > 0.0)) return 0;
    if (f >= static_cast<double>(last)) return last;
    return static_cast<std::size_t>(f);
}

}  // namespace

LandMask::Cell LandMask::cell_of(double latitude, double longitude) noexcept {
    // The comparisons leave a NaN latitude NaN; clamped_index sends it to row 0.
    double lat = latitude * RAD_TO_DEG;
    if (lat < -90.0) lat = -90.0;
    if (lat > 90.0) lat = 90.0;
    double lon = std::fmod(longitude * RAD_TO_DEG + 180.0, 360.0);
    if (lon < 0.0) lon += 360.0;
    lon -= 180.0;
    const std::size_t row = clamped_index((lat + 90.0) * CELLS_PER_DEGREE, ROWS - 1);
    // A longitude that rounded up to the antimeridian is the first column again.
    const std::size_t column = lon >= 180.0 ? 0 : clamped_index((lon + 180.0) * CELLS_PER_DEGREE, COLUMNS - 1);
    return {row, column};
}

bool LandMask::is_land_cell(Cell cell) noexcept {
    const std::size_t bit = cell.row * COLUMNS + cell.column;
    return ((detail::land_mask_bits[bit / 8] >> (7 - bit % 8)) & 1U) != 0;
}

bool LandMask::is_land(double latitude, double longitude) noexcept { return is_land_cell(cell_of(latitude, longitude)); }

}  // namespace tarvelo::elements
