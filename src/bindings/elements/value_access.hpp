#pragma once
// Getters of immutable value classes: a field or a derived number, read under a shared borrow.
#include <expected>

#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/type_builder.hpp"

namespace tarvelo::py {

template <typename T, auto Field>
PyObject* field_getter(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<T>(self));
        return to_py(value_of<T>(self).*Field);
    });
}

template <typename T, auto Fn>
PyObject* derived_getter(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<T>(self));
        return to_py(Fn(value_of<T>(self)));
    });
}

// The value of a core result, or ValueError with the error's display text.
template <typename T, typename E>
T value_or_value_error(std::expected<T, E> result) {
    if (!result) raise(PyExc_ValueError, result.error().message());
    return std::move(*result);
}

}  // namespace tarvelo::py
