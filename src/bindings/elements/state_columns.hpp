#pragma once
// Flattened x, y, z columns of a list of records, three quiet NaNs for a missing vector.
#include <limits>
#include <optional>
#include <vector>

#include "elements/cartesian_vector.hpp"

namespace tarvelo::py {

template <typename Record, typename Pick>
[[nodiscard]] std::vector<double> vector_column(const std::vector<Record>& records, Pick&& pick) {
    std::vector<double> out;
    out.reserve(3 * records.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& record : records) {
        const std::optional<elements::CartesianVector> v = pick(record);
        out.insert(out.end(), {v ? v->x : nan, v ? v->y : nan, v ? v->z : nan});
    }
    return out;
}

}  // namespace tarvelo::py
