#pragma once
// The guard around every Python-callable entry: a PythonError returns NULL
// with the error set; native memory exhaustion ends the process; any other
// failure becomes the panic exception (a direct subclass of BaseException).
#include <Python.h>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <string>

#include "bindings/toolkit/ref.hpp"

namespace tarvelo::py {

// The panic exception type, created on first need; in no module namespace.
PyObject* panic_type();

// Sets the panic exception with `message`.
void raise_panic(const std::string& message);

// Raises `type` with `message` and throws PythonError.
[[noreturn]] void raise(PyObject* type, const std::string& message);

template <typename Result, typename Fn>
Result guard_with(Result failure, Fn&& fn) {
    try {
        return fn();
    } catch (const PythonError&) {
        return failure;
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation (interpreter finalisation) must unwind
    } catch (const std::bad_alloc&) {
        std::fputs("tarvelo: out of memory\n", stderr);
        std::abort();
    } catch (const std::exception& e) {
        raise_panic(e.what());
        return failure;
    } catch (...) {
        raise_panic("unknown failure in tarvelo");
        return failure;
    }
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
