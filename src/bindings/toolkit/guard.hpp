#pragma once
// The guard around every Python-callable entry: a PythonError returns NULL
// with the error set; native memory exhaustion (an allocation that failed, a
// size no container can hold) is MemoryError, so that a caller can drop the
// request and go on; any other failure becomes the panic exception (a direct
// subclass of BaseException). A signal handler's exception that a forwarded
// log record met on this thread is raised on the way out, in place of the
// result.
#include <Python.h>

#include <cxxabi.h>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "bindings/toolkit/ref.hpp"

namespace tarvelo::py {

// The panic exception type, created on first need; in no module namespace.
PyObject* panic_type();

// Sets the panic exception with `message`.
void raise_panic(const std::string& message);

// The exception of a propagation failure, created on first need; in no module namespace. It
// derives from ValueError and RuntimeError alike: the satellites' queries raised the one and the
// propagator classes the other for the same failure, and a handler of either keeps catching it.
PyObject* propagation_failure_type();

// Raises `type` with `message` and throws PythonError.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// Keeps the pending exception, which a signal handler raised while native code
// ran Python on this thread, for the entry under way to raise; clears it.
void defer_signal_exception();

// Raises the kept exception, if any, replacing a pending one; returns whether it did.
bool raise_deferred_signal_exception();

template <typename Result, typename Fn>
Result guard_body(Result failure, Fn&& fn) {
    try {
        return fn();
    } catch (const PythonError&) {
        return failure;
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation (interpreter finalisation) must unwind
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return failure;
    } catch (const std::length_error&) {
        PyErr_NoMemory();
        return failure;
    } catch (const std::exception& e) {
        raise_panic(e.what());
        return failure;
    } catch (...) {
        raise_panic("unknown failure in tarvelo");
        return failure;
    }
}

template <typename Result, typename Fn>
Result guard_with(Result failure, Fn&& fn) {
    Result result = guard_body(failure, std::forward<Fn>(fn));
    if (raise_deferred_signal_exception()) {
        if constexpr (std::is_same_v<Result, PyObject*>) Py_XDECREF(result);
        return failure;
    }
    return result;
}

// For entries that return an object (NULL on failure).
template <typename Fn>
PyObject* guard(Fn&& fn) {
    return guard_with<PyObject*>(nullptr, std::forward<Fn>(fn));
}

// For entries that return a status (-1 on failure).
template <typename Fn>
int guard_status(Fn&& fn) {
    return guard_with<int>(-1, std::forward<Fn>(fn));
}

}  // namespace tarvelo::py
