#pragma once
// The density table of the XP drag model, 30 columns of 112 (index 112 * column +
// row): column 0 the heights in km (row 0 unused), row 0 the exospheric
// temperature of each column, elsewhere log10 density in g/cm^3.
#include <array>

namespace tarvelo::propagation::xp {

extern const std::array<double, 3360> drag_dentbl;

}  // namespace tarvelo::propagation::xp
