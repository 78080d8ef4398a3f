/*
 * Reads fields of a dict record by key. A private lookup gives a borrowed value or null, and
 * throws only when the dict lookup itself raised. Required readers turn absence into KeyError;
 * optional readers treat absence and None alike as nothing.
 */
#include "bindings/toolkit/records.hpp"

#include "bindings/toolkit/convert.hpp"

namespace tarvelo::py {
namespace {

// A borrowed value, or NULL when absent; throws when the lookup itself raised.
PyObject* lookup(PyObject* record, const char* key) {
    Ref text = Ref::steal(PyUnicode_FromString(key));
    PyObject* value = PyDict_GetItemWithError(record, text.get());
    // Null with no pending error just means the key is absent.
    if (!value && PyErr_Occurred()) throw PythonError{};
    return value;
}

}  // namespace

Ref dict_get_required(PyObject* record, const char* key) {
    PyObject* value = lookup(record, key);
    if (!value) {
        Ref text = Ref::steal(PyUnicode_FromString(key));
        // KeyError carries the key as a str, as Python's own dict lookups do.
        PyErr_SetObject(PyExc_KeyError, text.get());
        throw PythonError{};
    }
    // The result holds its own reference, so it outlives the record's hold on the value.
    return Ref::borrow(value);
}

double dict_get_required_f64(PyObject* record, const char* key) {
    Ref value = dict_get_required(record, key);
    return extract<double>(value.get());
}

std::optional<double> dict_get_optional_f64(PyObject* record, const char* key) {
    PyObject* value = lookup(record, key);
    if (!value || value == Py_None) return std::nullopt;
    return extract<double>(value);
}

std::optional<std::string> dict_get_optional_string(PyObject* record, const char* key) {
    PyObject* value = lookup(record, key);
    if (!value || value == Py_None) return std::nullopt;
    return extract<std::string>(value);
}

}  // namespace tarvelo::py
