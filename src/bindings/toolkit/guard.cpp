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

PyObject* propagation_failure_type() {
    static PyObject* type = nullptr;  // created under the GIL, kept for the process
    if (!type) {
        if (PyObject* bases = PyTuple_Pack(2, PyExc_ValueError, PyExc_RuntimeError)) {
            type = PyErr_NewExceptionWithDoc(
                "_tarvelo.PropagationError",
                "A propagation failure, with the failure's text.\n\n"
                "It is both a ValueError and a RuntimeError, so a handler of either catches it.",
                bases, nullptr);
            Py_DECREF(bases);
        }
        // Only memory exhaustion stops the creation: the failure is still raised, as a ValueError.
        if (!type) PyErr_Clear();
    }
    return type ? type : PyExc_ValueError;
}

void raise_panic(const std::string& message) {
    PyObject* type = panic_type();
    if (!type) return;  // the creation failure is the pending error
    PyErr_SetString(type, message.c_str());
}

namespace {
// Strong references, or null; touched only by their own thread, under the GIL.
thread_local PyObject* deferred_type = nullptr;
thread_local PyObject* deferred_value = nullptr;
thread_local PyObject* deferred_traceback = nullptr;
}  // namespace

void defer_signal_exception() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return;
    if (deferred_type) {  // the first signal's exception stands
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    deferred_type = type;
    deferred_value = value;
    deferred_traceback = traceback;
}

bool raise_deferred_signal_exception() {
    if (!deferred_type) return false;
    PyErr_Restore(deferred_type, deferred_value, deferred_traceback);
    deferred_type = deferred_value = deferred_traceback = nullptr;
    return true;
}

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw PythonError{};
}

}  // namespace tarvelo::py
