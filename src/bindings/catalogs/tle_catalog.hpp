#pragma once
// The Python class TLECatalog, wrapping catalogs::TLECatalog.
#include "bindings/toolkit/type_builder.hpp"
#include "catalogs/tle_catalog.hpp"

namespace tarvelo::py {
template <>
struct ClassBinding<catalogs::TLECatalog> {
    static PyTypeObject* build();
};
}  // namespace tarvelo::py
