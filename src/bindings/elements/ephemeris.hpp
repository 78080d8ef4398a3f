#pragma once
// The Python Ephemeris: a handle on one shared, time-ordered table of states.
#include <memory>

#include "bindings/toolkit/type_builder.hpp"
#include "elements/ephemeris.hpp"

namespace tarvelo::py {

// Handles may share one table; nothing changes a shared table in place.
struct EphemerisHandle {
    std::shared_ptr<const elements::Ephemeris> table;
};

template <> struct ClassBinding<EphemerisHandle> { static PyTypeObject* build(); };

// The OEM and SP3 members of the class.
void add_exchange_members(TypeBuilder& builder);

}  // namespace tarvelo::py
