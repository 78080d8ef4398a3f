#pragma once
// Helpers for toolkit tests: evaluate Python expressions and read the pending error.
#include <Python.h>

#include <string>
#include <utility>

#include "bindings/toolkit/ref.hpp"

namespace tarvelo::py::testing {

// Evaluates a Python expression in a fresh namespace; NULL-safe Ref.
inline Ref eval(const char* expression) {
    Ref globals = Ref::steal(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    Ref code = Ref::steal(Py_CompileString(expression, "<test>", Py_eval_input));
    return Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
}

// The pending exception's type name and message (str of the value); clears it.
inline std::pair<std::string, std::string> take_error() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::pair<std::string, std::string> out;
    if (type) {
        Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
        out.first = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
    }
    if (value) {
        Ref text = Ref::steal(PyObject_Str(value));
        out.second = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return out;
}

// Runs fn, which must throw PythonError, and returns the error it left.
template <typename Fn>
std::pair<std::string, std::string> error_of(Fn&& fn) {
    try {
        fn();
    } catch (const PythonError&) {
        return take_error();
    }
    return {"<no error>", ""};
}

}  // namespace tarvelo::py::testing
