/*
 * Builds and copies SGP4Columns through the TARVELO_SGP4_RECORD_COLUMNS X-macro, so every record
 * column is reserved, filled or sliced in the same way. Both paths finish with
 * zero_working_columns, which sizes the state and error-code columns to the new row count and sets
 * rows.
 */
#include "propagation/sgp4_batch/sgp4_columns.hpp"

#include <stdexcept>

namespace tarvelo::propagation {
namespace {

void zero_working_columns(SGP4Columns& c, std::size_t rows) {
    for (auto* column : {&c.x, &c.y, &c.z, &c.vx, &c.vy, &c.vz}) column->assign(rows, 0.0);
    c.error_code.assign(rows, 0);
    c.rows = rows;
}

}  // namespace

SGP4Columns SGP4Columns::from_records(std::span<const gp::GpRecord* const> records) {
    SGP4Columns c;
#define TARVELO_RESERVE(name, field) c.name.reserve(records.size());
    TARVELO_SGP4_RECORD_COLUMNS(TARVELO_RESERVE, TARVELO_RESERVE)
#undef TARVELO_RESERVE
    for (const gp::GpRecord* record : records) {
#define TARVELO_APPEND(name, field) c.name.push_back(record->field);
        TARVELO_SGP4_RECORD_COLUMNS(TARVELO_APPEND, TARVELO_APPEND)
#undef TARVELO_APPEND
    }
    zero_working_columns(c, records.size());
    return c;
}

SGP4Columns SGP4Columns::slice(std::size_t start, std::size_t end) const {
    // start == end is allowed and yields an empty group. The working columns of the copy are reset
    // to zero, not copied from this group.
    if (start > end || end > rows) throw std::out_of_range("SGP4Columns::slice: rows out of range");
    SGP4Columns c;
#define TARVELO_SLICE(name, field) \
    c.name.assign(name.begin() + static_cast<std::ptrdiff_t>(start), name.begin() + static_cast<std::ptrdiff_t>(end));
    TARVELO_SGP4_RECORD_COLUMNS(TARVELO_SLICE, TARVELO_SLICE)
#undef TARVELO_SLICE
    zero_working_columns(c, end - start);
    return c;
}

}  // namespace tarvelo::propagation
