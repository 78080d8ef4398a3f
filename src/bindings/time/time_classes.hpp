#pragma once
// The classes of the `time` submodule, usable as argument and result types by every binding.
#include "bindings/toolkit/type_builder.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<time::ModifiedJulianDate> { static PyTypeObject* build(); };
template <> struct ClassBinding<time::TimeSpan> { static PyTypeObject* build(); };
template <> struct ClassBinding<time::CalendarComponents> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
