#pragma once
// Getters of immutable value classes: a field or a derived number, read under a shared borrow.
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/toolkit/entry.hpp"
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

// The text form of an immutable value class: Fn of the value, read under a shared borrow.
template <typename T, auto Fn>
PyObject* derived_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<T>(self));
        return to_py(Fn(value_of<T>(self)));
    });
}

// A column of a report: Field of each row of its Rows list, in stored order.
template <typename T, auto Rows, auto Field>
PyObject* row_column(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<T>(self));
        const auto& rows = value_of<T>(self).*Rows;
        std::vector<std::remove_cvref_t<decltype(rows.front().*Field)>> out;
        out.reserve(rows.size());
        for (const auto& row : rows) out.push_back(row.*Field);
        return to_py(out);
    });
}

// A name given as a template argument.
template <std::size_t N>
struct FieldName {
    char text[N];
    constexpr FieldName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <typename T, auto Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<T&>().*Field)>;

// Setter that converts its value first (TypeError naming `Name`), then calls Apply(value, converted)
// under an exclusive borrow.
template <typename T, typename V, FieldName Name, auto Apply>
int apply_setter(PyObject* self, PyObject* value, void*) {
    return guard_status([&] {
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        V converted = extract_named<V>(value, Name.text);
        ExclusiveBorrow borrowed(borrow_of<T>(self));
        Apply(value_of<T>(self), std::move(converted));
        return 0;
    });
}

template <typename T, auto Field>
void assign_field(T& target, FieldType<T, Field>&& value) {
    target.*Field = std::move(value);
}

// Setter of a field of a mutable value class: converts first (TypeError naming the field),
// then takes an exclusive borrow.
template <typename T, auto Field, FieldName Name>
int field_setter(PyObject* self, PyObject* value, void* closure) {
    return apply_setter<T, FieldType<T, Field>, Name, assign_field<T, Field>>(self, value, closure);
}

// The body of a `with_<field>` method: a copy of the value with the field replaced.
template <typename T, auto Field>
T with_field(PyObject* self, FieldType<T, Field> value) {
    T copy = copy_of<T>(self);
    copy.*Field = std::move(value);
    return copy;
}

}  // namespace tarvelo::py
