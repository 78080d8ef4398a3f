#pragma once
// A global land/water raster of 0.25-degree cells, compiled in as a constant table.
//
// Notes: 720 rows from south (row 0: [-90, -89.75) deg) to north (row 719 holds the
// pole), 1440 columns from west (column 0: [-180, -179.75) deg) eastward; one bit per
// cell, 1 = land, row-major, 180 bytes a row, the most significant bit of a byte
// holding the lowest column. Coastal cells are approximate at this resolution.
// References: Natural Earth 1:10m land polygons (public domain); see PROVENANCE.md.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvelo::elements {

struct LandMask {
    static constexpr std::size_t ROWS = 720;
    static constexpr std::size_t COLUMNS = 1440;

    struct Cell {
        std::size_t row;
        std::size_t column;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    // The cell holding a point [rad]: latitude clamped to [-90, 90] deg, longitude
    // wrapped into [-180, 180) deg; non-finite input lands in row or column 0.
    [[nodiscard]] static Cell cell_of(double latitude, double longitude) noexcept;
    // The land bit of a cell (row < ROWS, column < COLUMNS).
    [[nodiscard]] static bool is_land_cell(Cell cell) noexcept;
    // The land bit of the cell holding a point [rad]; constant time, no allocation.
    [[nodiscard]] static bool is_land(double latitude, double longitude) noexcept;
};

namespace detail {
// ROWS * COLUMNS / 8 bytes, laid out as described above.
extern const std::array<std::uint8_t, LandMask::ROWS * LandMask::COLUMNS / 8> land_mask_bits;
}  // namespace detail

}  // namespace tarvelo::elements
