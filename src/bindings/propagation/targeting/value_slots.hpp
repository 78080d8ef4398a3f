#pragma once
// Slots shared by the immutable targeting values: equality by a native predicate (other types
// and orderings give NotImplemented), the field hash and a text form.
#include <string>

#include "bindings/propagation/targeting/field_hash.hpp"
#include "bindings/toolkit/type_builder.hpp"

namespace tarvelo::py {

template <typename T>
bool native_equal(const T& a, const T& b) {
    return a == b;
}

template <typename T, bool (*Equal)(const T&, const T&) = native_equal<T>>
PyObject* value_compare(PyObject* a, PyObject* b, int op) {
    return guard([&]() -> PyObject* {
        if ((op != Py_EQ && op != Py_NE) || !is_instance<T>(a) || !is_instance<T>(b)) Py_RETURN_NOTIMPLEMENTED;
        const bool equal = Equal(copy_of<T>(a), copy_of<T>(b));
        return to_py(op == Py_EQ ? equal : !equal);
    });
}

template <typename T, void (*Feed)(FieldHash&, const T&)>
Py_hash_t value_hash(PyObject* self) {
    return guard_with<Py_hash_t>(-1, [&] {
        FieldHash hash;
        Feed(hash, copy_of<T>(self));
        return hash.finish();
    });
}

template <typename T, std::string (*Text)(const T&)>
PyObject* value_text(PyObject* self) {
    return guard([&] { return to_py(Text(copy_of<T>(self))); });
}

template <typename T>
void* slot_fn(T fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace tarvelo::py
