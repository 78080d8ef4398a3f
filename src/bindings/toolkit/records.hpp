#pragma once
// Readers of fields of one service record given as a Python dict. All run with the GIL held.
#include <Python.h>

#include <optional>
#include <string>

#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/ref.hpp"

namespace tarvelo::py {

// The value under `key` (a new reference); KeyError(key) when absent.
[[nodiscard]] Ref dict_get_required(PyObject* record, const char* key);

// The value under `key` as a float; KeyError when absent, the interpreter's
// float-conversion TypeError otherwise (None and text included).
[[nodiscard]] double dict_get_required_f64(PyObject* record, const char* key);

// Nothing when absent or None; else the float conversion.
[[nodiscard]] std::optional<double> dict_get_optional_f64(PyObject* record, const char* key);

// Nothing when absent or None; else the value must be a str.
[[nodiscard]] std::optional<std::string> dict_get_optional_string(PyObject* record, const char* key);

}  // namespace tarvelo::py
