#pragma once
// Converters between Python objects and native values. Converter<T>::from
// throws PythonError with the Python error set (TypeError, OverflowError or
// ValueError); Converter<T>::to returns a new reference. Enumerations and
// classes provide their own specialisations (enum_class.hpp, type_builder.hpp).
#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/toolkit/ref.hpp"

namespace tarvelo::py {

template <typename T, typename Enable = void>
struct Converter;

template <typename T>
[[nodiscard]] T extract(PyObject* object) {
    return Converter<T>::from(object);
}
template <typename T>
[[nodiscard]] PyObject* to_py(const T& value) {
    return Converter<T>::to(value);
}

// The type name of an object, as the interpreter prints it ("int", "str").
[[nodiscard]] std::string type_name(PyObject* object);

template <>
struct Converter<double> {
    static double from(PyObject* object);
    static PyObject* to(double value) { return check(PyFloat_FromDouble(value)); }
};
template <>
struct Converter<std::uint64_t> {
    static std::uint64_t from(PyObject* object);
    static PyObject* to(std::uint64_t value) { return check(PyLong_FromUnsignedLongLong(value)); }
};
template <>
struct Converter<std::int64_t> {
    static std::int64_t from(PyObject* object);
    static PyObject* to(std::int64_t value) { return check(PyLong_FromLongLong(value)); }
};
template <>
struct Converter<std::uint32_t> {
    static std::uint32_t from(PyObject* object);
    static PyObject* to(std::uint32_t value) { return check(PyLong_FromUnsignedLong(value)); }
};
template <>
struct Converter<std::int32_t> {
    static std::int32_t from(PyObject* object);
    static PyObject* to(std::int32_t value) { return check(PyLong_FromLong(value)); }
};
template <>
struct Converter<std::uint8_t> {
    static std::uint8_t from(PyObject* object) {
        const std::uint64_t value = Converter<std::uint64_t>::from(object);
        if (value > 0xFF) {
            PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
            throw PythonError{};
        }
        return static_cast<std::uint8_t>(value);
    }
    static PyObject* to(std::uint8_t value) { return check(PyLong_FromUnsignedLong(value)); }
};
template <>
struct Converter<bool> {
    static bool from(PyObject* object);
    static PyObject* to(bool value) { return Py_NewRef(value ? Py_True : Py_False); }
};
template <>
struct Converter<std::string> {
    static std::string from(PyObject* object);
    static PyObject* to(const std::string& value) {
        return check(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
    }
};

// Reads exactly `n` floats from a tuple of length n into `out` (TypeError for
// a non-tuple, ValueError "expected tuple of length n, ..." for another length).
void read_float_tuple(PyObject* object, std::size_t n, double* out);
// A new tuple of `n` floats.
[[nodiscard]] PyObject* float_tuple(const double* values, std::size_t n);

// A fixed-size float array is exactly a tuple of that many floats.
template <std::size_t N>
struct Converter<std::array<double, N>> {
    static std::array<double, N> from(PyObject* object) {
        std::array<double, N> out{};
        read_float_tuple(object, N, out.data());
        return out;
    }
    static PyObject* to(const std::array<double, N>& value) { return float_tuple(value.data(), N); }
};
using Vec3 = std::array<double, 3>;

// A float list accepts any sequence except str.
template <>
struct Converter<std::vector<double>> {
    static std::vector<double> from(PyObject* object);
    static PyObject* to(const std::vector<double>& value);
};

// Any sequence except str, item by item.
[[nodiscard]] Ref sequence_items(PyObject* object, Py_ssize_t& size);
template <typename T>
struct Converter<std::vector<T>> {
    static std::vector<T> from(PyObject* object) {
        Py_ssize_t size = 0;
        Ref sequence = sequence_items(object, size);
        std::vector<T> out;
        out.reserve(static_cast<std::size_t>(size));
        for (Py_ssize_t i = 0; i < size; ++i) {
            Ref item = Ref::steal(PySequence_GetItem(sequence.get(), i));
            out.push_back(extract<T>(item.get()));
        }
        return out;
    }
    static PyObject* to(const std::vector<T>& value);
};

template <typename T>
struct Converter<std::optional<T>> {
    static std::optional<T> from(PyObject* object) {
        if (object == Py_None) return std::nullopt;
        return extract<T>(object);
    }
    static PyObject* to(const std::optional<T>& value) {
        return value ? to_py(*value) : Py_NewRef(Py_None);
    }
};

// Builds a list from native values.
template <typename T>
[[nodiscard]] PyObject* to_list(const std::vector<T>& values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), to_py(values[i]));
    return list.release();
}

// A str from UTF-8 text whose invalid bytes become U+FFFD (paths, OS texts).
[[nodiscard]] PyObject* str_lossy(std::string_view text);

template <typename T>
PyObject* Converter<std::vector<T>>::to(const std::vector<T>& value) {
    return to_list(value);
}

// Builds a tuple from already converted new references (stolen).
[[nodiscard]] PyObject* make_tuple(std::initializer_list<PyObject*> items);

// A pair of results is a 2-tuple.
template <typename A, typename B>
struct Converter<std::pair<A, B>> {
    static PyObject* to(const std::pair<A, B>& value) { return make_tuple({to_py(value.first), to_py(value.second)}); }
};

}  // namespace tarvelo::py
