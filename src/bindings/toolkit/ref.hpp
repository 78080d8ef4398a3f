#pragma once
// Owned references and the exception that carries "a Python error is set".
#include <Python.h>

#include <utility>

namespace tarvelo::py {

// Thrown when a Python exception is already set; the entry guard returns NULL.
struct PythonError {};

// Throws PythonError when `object` is NULL (a Python error is then set).
inline PyObject* check(PyObject* object) {
    if (!object) throw PythonError{};
    return object;
}
inline void check_status(int status) {
    if (status < 0) throw PythonError{};
}

// An owned (strong) reference.
class Ref {
public:
    Ref() noexcept = default;
    // Takes ownership of a new reference; throws PythonError on NULL.
    static Ref steal(PyObject* object) { return Ref(check(object)); }
    // Takes a new reference to a borrowed object.
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return Ref(object);
    }
    Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    // Gives up ownership: the caller now owns the reference.
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

}  // namespace tarvelo::py
