#pragma once
// The classes of the `time` submodule, usable as argument and result types by
// every binding, and the conversion of time errors.
#include <expected>

#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<time::ModifiedJulianDate> { static PyTypeObject* build(); };
template <> struct ClassBinding<time::TimeSpan> { static PyTypeObject* build(); };
template <> struct ClassBinding<time::CalendarComponents> { static PyTypeObject* build(); };

// The value of a time result, or ValueError with the error's display text.
template <typename T>
T value_or_raise(std::expected<T, eop::EopError> result) {
    if (!result) raise(PyExc_ValueError, result.error().message());
    return std::move(*result);
}

// A copy of the value inside `self`, taken under a shared borrow.
template <typename T>
T copy_of(PyObject* self) {
    SharedBorrow borrowed(borrow_of<T>(self));
    return value_of<T>(self);
}

}  // namespace tarvelo::py
