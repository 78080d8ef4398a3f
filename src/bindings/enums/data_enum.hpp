#pragma once
// The frame of the enumerations whose members carry data: a class of `enums` around the core
// value, members built by static or class methods, no constructor, value equality over the whole
// value with the orderings false, unhashable, and str the variant text of the core's to_string.
#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "bindings/toolkit/type_builder.hpp"

namespace tarvelo::py {

template <typename T>
PyObject* false_order_compare(PyObject* a, PyObject* b, int op) {
    return guard([&]() -> PyObject* {
        if (!is_instance<T>(a) || !is_instance<T>(b)) Py_RETURN_NOTIMPLEMENTED;
        const bool equal = copy_of<T>(a) == copy_of<T>(b);
        if (op == Py_EQ) return to_py(equal);
        if (op == Py_NE) return to_py(!equal);
        return to_py(false);
    });
}

// The variant text, read in place: a value may hold a whole satellite, not worth copying for it.
template <typename T>
std::string text_of(PyObject* self) {
    SharedBorrow borrowed(borrow_of<T>(self));
    return std::string(to_string(value_of<T>(self)));
}

template <typename T>
PyObject* variant_text(PyObject* self) {
    return guard([&] { return to_py(text_of<T>(self)); });
}

// "Class('text')".
template <typename T>
PyObject* quoted_repr(PyObject* self) {
    return guard([&] { return to_py(fmt::format("{}('{}')", class_name<T>(), text_of<T>(self))); });
}

// The builder of such a class; `repr` defaults to the quoted variant text.
template <typename T>
TypeBuilder data_enum_builder(const char* name, const char* doc, reprfunc repr = &quoted_repr<T>) {
    TypeBuilder builder = class_builder<T>(fmt::format("tarvelo.enums.{}", name), doc);
    builder.slot(Py_tp_richcompare, reinterpret_cast<void*>(&false_order_compare<T>))
        .slot(Py_tp_str, reinterpret_cast<void*>(&variant_text<T>))
        .slot(Py_tp_repr, reinterpret_cast<void*>(repr));
    return builder;
}

// Stores the members without data on the finished class as class attributes.
template <typename T>
PyTypeObject* with_members(PyTypeObject* type, std::initializer_list<std::pair<const char*, T>> members) {
    if (!type) return nullptr;
    for (const auto& [name, value] : members) {
        Ref member = Ref::steal(wrap_in(type, value));
        check_status(PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, member.get()));
    }
    return type;
}

// The body of a class method building T's variant V from its arguments in order.
template <typename T, typename V, typename... A>
T from_class(PyObject*, A... args) {
    return T{V{args...}};
}

// The row of `get_name`, the variant text.
template <typename T>
PyMethodDef get_name_entry(const char* doc) {
    return method<"get_name", text_of<T>>({}, doc);
}

}  // namespace tarvelo::py
