#pragma once
// The Python Ephemeris: a handle on one shared, time-ordered table of states.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/toolkit/type_builder.hpp"
#include "elements/ephemeris.hpp"

namespace tarvelo::py {

// Handles may share one table; nothing changes a shared table in place: a
// member that changes it first gives its handle a private copy. `writable`
// marks a table made here as mutable, which alone may be changed in place
// once no other handle holds it.
struct EphemerisHandle {
    std::shared_ptr<const elements::Ephemeris> table;
    bool writable = false;
    // The name of the satellite that handed the table out, for OBJECT_NAME of an OEM
    // (the table's own identifier is the satellite's UUID).
    std::optional<std::string> object_name{};
};

template <> struct ClassBinding<EphemerisHandle> { static PyTypeObject* build(); };

// Columns of a table in table order: the epochs, and x, y, z of each position or velocity
// (three NaN where a state has no velocity).
[[nodiscard]] std::vector<time::ModifiedJulianDate> state_epochs(const elements::Ephemeris& table);
[[nodiscard]] std::vector<double> position_columns(const elements::Ephemeris& table);
[[nodiscard]] std::vector<double> velocity_columns(const elements::Ephemeris& table);

// One handle of its own per table, in order.
[[nodiscard]] std::vector<EphemerisHandle> ephemeris_handles(std::vector<elements::Ephemeris> tables);

// The OEM and SP3 members of the class.
void add_exchange_members(TypeBuilder& builder);

}  // namespace tarvelo::py
