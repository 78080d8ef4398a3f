#include "bindings/toolkit/guard.hpp"

namespace tarvelo::py {

PyObject* panic_type() {
    static PyObject* type = nullptr;  // created under the GIL, kept for the process
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "_tarvelo.PanicException",
            "An unexpected failure inside tarvelo's native code.\n\n"
            "It derives from BaseException so that ordinary `except Exception` handlers do not hide it.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

void raise_panic(const std::string& message) {
    PyObject* type = panic_type();
    if (!type) return;  // the creation failure is the pending error
    PyErr_SetString(type, message.c_str());
}

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw PythonError{};
}

}  // namespace tarvelo::py
