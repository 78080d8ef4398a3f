#pragma once
// A table-driven builder of heap types, and the object layout that wraps a
// native value. Types are created once per process and kept; their method
// and getset tables live as long as the process.
#include <Python.h>
#include <fmt/format.h>

#include <deque>
#include <new>
#include <string>
#include <vector>

#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/convert.hpp"
#include "bindings/toolkit/entry.hpp"

namespace tarvelo::py {

// A Python object that owns one native value.
template <typename T>
struct Object {
    PyObject_HEAD
    BorrowFlag borrow;
    T value;
};

class TypeBuilder {
public:
    // `qualified_name` is "tarvelo.<submodule>.<Class>"; `doc` may start with
    // the constructor's signature line "Class(args)\n--\n\n".
    TypeBuilder(std::string qualified_name, int basicsize, std::string doc);

    // A method row of the entry table (py::method, py::static_method, py::class_method).
    TypeBuilder& def(PyMethodDef entry);
    // The constructor from its body and parameter table; the class doc gains its signature line.
    template <auto Body>
    TypeBuilder& constructor(std::initializer_list<Param> params) {
        detail::set_signature<"", Body>(short_name(), params);
        *doc_ = text_signature(short_name(), detail::signature_of<"", Body>->params, nullptr) + "\n--\n\n" + *doc_;
        return slot(Py_tp_new, reinterpret_cast<void*>(&detail::new_entry<"", Body>));
    }
    TypeBuilder& property(const char* name, getter get, setter set = nullptr, const char* doc = nullptr);
    TypeBuilder& slot(int id, void* function);
    // Instances hash by the interpreter's default (identity) instead of being unhashable.
    TypeBuilder& identity_hash();

    // Creates the type. Without a Py_tp_new slot the class cannot be called.
    [[nodiscard]] PyTypeObject* build();

private:
    // The class name after the last dot, kept for the process.
    const char* short_name() const;

    std::string* name_;
    std::string* doc_;
    int basicsize_;
    std::vector<PyMethodDef>* methods_;
    std::vector<PyGetSetDef>* getsets_;
    std::vector<PyType_Slot> slots_;
    bool has_new_ = false;
    bool has_hash_ = false;
    bool identity_hash_ = false;
};

// Per-class binding: specialise with `static PyTypeObject* build();`.
template <typename T>
struct ClassBinding;

// The class's type, created on first need and then the same object everywhere.
template <typename T>
PyTypeObject* type_object() {
    static PyTypeObject* cell = nullptr;
    if (!cell) cell = ClassBinding<T>::build();
    if (!cell) throw PythonError{};
    return cell;
}

// Destroys the native value and frees the object.
template <typename T>
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<Object<T>*>(self)->value.~T();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

// A new object of `type`, T's class, holding `value`; the class may still be in the making.
template <typename T>
PyObject* wrap_in(PyTypeObject* type, T value) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = check(alloc(type, 0));
    auto* object = reinterpret_cast<Object<T>*>(self);
    new (&object->borrow) BorrowFlag{};
    new (&object->value) T(std::move(value));
    return self;
}

// A new Python object of T's class holding `value`.
template <typename T>
PyObject* wrap(T value) {
    return wrap_in<T>(type_object<T>(), std::move(value));
}

template <typename T>
[[nodiscard]] bool is_instance(PyObject* object) {
    return PyObject_TypeCheck(object, type_object<T>());
}

// The native value inside `self` (which must be of T's class).
template <typename T>
[[nodiscard]] T& value_of(PyObject* self) {
    return reinterpret_cast<Object<T>*>(self)->value;
}
template <typename T>
[[nodiscard]] BorrowFlag& borrow_of(PyObject* self) {
    return reinterpret_cast<Object<T>*>(self)->borrow;
}

// A copy of the value inside `self`, taken under a shared borrow.
template <typename T>
[[nodiscard]] T copy_of(PyObject* self) {
    SharedBorrow borrowed(borrow_of<T>(self));
    return value_of<T>(self);
}

// The short class name of T's class ("ModifiedJulianDate").
template <typename T>
std::string class_name() {
    Ref name = Ref::steal(PyType_GetName(type_object<T>()));
    return PyUnicode_AsUTF8AndSize(name.get(), nullptr);
}

// Classes convert by class membership (subclasses included); the value is copied out.
template <typename T>
struct Converter<T, std::void_t<decltype(ClassBinding<T>::build)>> {
    static T from(PyObject* object) {
        if (!is_instance<T>(object)) {
            PyErr_SetString(PyExc_TypeError, fmt::format("'{}' object cannot be cast as '{}'",
                                                         type_name(object), class_name<T>()).c_str());
            throw PythonError{};
        }
        SharedBorrow borrowed(borrow_of<T>(object));
        return value_of<T>(object);
    }
    static PyObject* to(const T& value) { return wrap<T>(value); }
};

}  // namespace tarvelo::py

namespace tarvelo::py {
// A builder for a class that wraps T, with its deallocator in place.
template <typename T>
TypeBuilder class_builder(std::string qualified_name, std::string doc) {
    TypeBuilder builder(std::move(qualified_name), static_cast<int>(sizeof(Object<T>)), std::move(doc));
    builder.slot(Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<T>));
    return builder;
}
}  // namespace tarvelo::py
