/*
 * Converts between Python objects and C++ values for the binding layer. Each Converter<T>::from
 * reads through a C API call and throws PythonError when that call has left an error set, testing
 * PyErr_Occurred after a -1 result because -1 is also a valid value. The narrower integer types go
 * through the int64 reader and add their own range check. The remaining helpers read or build
 * tuples and sequences of doubles.
 */
#include "bindings/toolkit/convert.hpp"

#include <fmt/format.h>

#include "bindings/toolkit/guard.hpp"

namespace tarvelo::py {

std::string type_name(PyObject* object) {
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
    if (!text) throw PythonError{};
    return text;
}

double Converter<double>::from(PyObject* object) {
    const double value = PyFloat_AsDouble(object);
    // PyFloat_AsDouble also accepts objects with __float__, so a result of -1.0 alone cannot
    // signal failure.
    if (value == -1.0 && PyErr_Occurred()) throw PythonError{};
    return value;
}

std::uint64_t Converter<std::uint64_t>::from(PyObject* object) {
    // PyNumber_Index accepts int and any object with __index__, so floats are refused.
    Ref index = Ref::steal(PyNumber_Index(object));
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError{};
    return value;
}

std::int64_t Converter<std::int64_t>::from(PyObject* object) {
    Ref index = Ref::steal(PyNumber_Index(object));
    const long long value = PyLong_AsLongLong(index.get());
    if (value == -1 && PyErr_Occurred()) throw PythonError{};
    return value;
}

// Through a signed read, so that a negative count gets the same range message as a too large one.
std::uint32_t Converter<std::uint32_t>::from(PyObject* object) {
    const std::int64_t value = Converter<std::int64_t>::from(object);
    // 4294967295 passes, while 4294967296 raises.
    if (value < 0 || value > 0xFFFFFFFFll) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<std::uint32_t>(value);
}

std::int32_t Converter<std::int32_t>::from(PyObject* object) {
    const std::int64_t value = Converter<std::int64_t>::from(object);
    if (value < INT32_MIN || value > INT32_MAX) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<std::int32_t>(value);
}

bool Converter<bool>::from(PyObject* object) {
    // Only the True and False singletons pass; 1, 0 and other truthy or falsy objects raise
    // TypeError.
    if (object == Py_True) return true;
    if (object == Py_False) return false;
    raise(PyExc_TypeError, fmt::format("'{}' object cannot be converted to 'bool'", type_name(object)));
}

std::string Converter<std::string>::from(PyObject* object) {
    if (!PyUnicode_Check(object))
        raise(PyExc_TypeError, fmt::format("'{}' object cannot be converted to 'str'", type_name(object)));
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(object, &size);
    if (!text) throw PythonError{};
    // The size from PyUnicode_AsUTF8AndSize keeps embedded NUL characters in the std::string.
    return std::string(text, static_cast<std::size_t>(size));
}

PyObject* str_lossy(std::string_view text) {
    // "replace" turns each invalid UTF-8 sequence into U+FFFD instead of failing.
    return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

void read_float_tuple(PyObject* object, std::size_t n, double* out) {
    // Only a real tuple is read, so a list of the right length raises TypeError. With n = 3, a
    // 2-tuple raises "expected tuple of length 3, but got tuple of length 2".
    if (!PyTuple_Check(object))
        raise(PyExc_TypeError, fmt::format("'{}' object cannot be converted to 'tuple'", type_name(object)));
    const Py_ssize_t size = PyTuple_Size(object);
    if (size != static_cast<Py_ssize_t>(n))
        raise(PyExc_ValueError, fmt::format("expected tuple of length {}, but got tuple of length {}", n, size));
    for (std::size_t i = 0; i < n; ++i) out[i] = extract<double>(PyTuple_GetItem(object, static_cast<Py_ssize_t>(i)));
}

PyObject* float_tuple(const double* values, std::size_t n) {
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(n)));
    for (std::size_t i = 0; i < n; ++i)
        PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), to_py(values[i]));
    return tuple.release();
}

Ref sequence_items(PyObject* object, Py_ssize_t& size) {
    // str counts as a sequence to the interpreter, so it is refused before the generic check.
    if (PyUnicode_Check(object)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (!PySequence_Check(object))
        raise(PyExc_TypeError, fmt::format("'{}' object cannot be converted to 'Sequence'", type_name(object)));
    size = PySequence_Size(object);
    if (size < 0) throw PythonError{};
    return Ref::borrow(object);
}

std::vector<double> Converter<std::vector<double>>::from(PyObject* object) {
    Py_ssize_t size = 0;
    (void)sequence_items(object, size);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        // PySequence_GetItem returns a new reference, released by item after the conversion.
        Ref item = Ref::steal(PySequence_GetItem(object, i));
        out.push_back(extract<double>(item.get()));
    }
    return out;
}

PyObject* Converter<std::vector<double>>::to(const std::vector<double>& value) { return to_list(value); }

PyObject* make_tuple(std::initializer_list<PyObject*> items) {
    // Take ownership first so nothing leaks if one item is NULL.
    std::vector<Ref> owned;
    bool failed = false;
    for (PyObject* item : items) {
        // Every item is taken into owned before a NULL is reported, so the throw below releases
        // all the others.
        if (!item) failed = true;
        owned.push_back(Ref::borrow(item));
        Py_XDECREF(item);
    }
    if (failed) throw PythonError{};
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(owned.size())));
    for (std::size_t i = 0; i < owned.size(); ++i)
        PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), owned[i].release());
    return tuple.release();
}

}  // namespace tarvelo::py
