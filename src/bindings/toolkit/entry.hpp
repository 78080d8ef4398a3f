#pragma once
// The binding entry table: one row per Python callable (its name, its parameter table and
// its native body) gives the guard, the argument parsing and the text signature, so each
// parameter name is written once.
//
//   PyMethodDef defs[] = {
//       py::function<"wrap_angle", core::wrap_angle>({py::req("angle")}, "Wraps an angle ..."),
//   };
//   class_builder<T>(...).def(py::method<"to_frame", to_frame>({py::req("frame")}, "..."))
//   class_builder<T>(...).constructor<make>({py::req("a"), py::opt("b", "None")})
//
// A body is a function or a capture-less lambda of one of these forms:
//   (T1, ..., Tn)                  each argument converted in table order, the first failure
//   (PyObject* self, T1, ..., Tn)  wins, and a TypeError names the parameter; an optional
//                                  argument left out is T{} (an empty std::optional, 0, false)
//   (const Args&)                  the body converts by hand (defaults other than T{})
//   (PyObject* self, const Args&)
// Its result becomes the Python result: PyObject* as is, void as None, a std::expected
// unwrapped or raised (exception_of: ValueError, the propagation failure type, RuntimeError for
// a GPU that cannot serve) with the error's display text, anything else by to_py.
// A body may serve several rows under different names; one name and body with two different
// parameter tables is a binding fault that stops the import.
#include <Python.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"

namespace tarvelo::py {

// The display text of a core error: its message(), for the simple families its text, or
// the error itself when it is a plain text.
template <typename E>
[[nodiscard]] std::string error_text(const E& error) {
    if constexpr (std::is_same_v<E, std::string>)
        return error;
    else if constexpr (requires { error.message(); })
        return std::string(error.message());
    else
        return error.text;
}

// The exception of a core error: RuntimeError when an explicitly requested GPU cannot serve
// (the machine, not the input, is at fault), any other propagation failure the one type that
// every propagating class raises for it (propagation_failure_type), else ValueError.
template <typename E>
[[nodiscard]] PyObject* exception_of(const E& error) {
    if constexpr (requires { error.gpu_unavailable(); }) {
        return error.gpu_unavailable() ? PyExc_RuntimeError : propagation_failure_type();
    }
    return PyExc_ValueError;
}

// The value of a core result, or the error's exception (exception_of) with its display text; a
// plain value passes.
template <typename T, typename E>
T value_or_raise(std::expected<T, E> result) {
    if (!result) raise(exception_of(result.error()), error_text(result.error()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}
template <typename T>
T value_or_raise(T value) {
    return value;
}

// "name(a, b=None, *, c)", with "$self, " or "$cls, " first when `self_name` is given.
[[nodiscard]] std::string text_signature(const char* name, const std::vector<Param>& params, const char* self_name);

namespace detail {

// A Python name given as a template argument.
template <std::size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

template <typename T>
inline constexpr bool is_expected = false;
template <typename T, typename E>
inline constexpr bool is_expected<std::expected<T, E>> = true;

template <typename... Ts>
struct TypeList {};

template <typename F>
struct BodyTraits;
template <typename R, typename... Ts>
struct BodyTraits<R (*)(Ts...)> {
    using Params = TypeList<Ts...>;
};
template <typename R, typename... Ts>
struct BodyTraits<R (*)(Ts...) noexcept> : BodyTraits<R (*)(Ts...)> {};
template <typename C, typename R, typename... Ts>
struct BodyTraits<R (C::*)(Ts...) const> : BodyTraits<R (*)(Ts...)> {};
template <typename F>
    requires requires { &F::operator(); }
struct BodyTraits<F> : BodyTraits<decltype(&F::operator())> {};

// The parameter table of each row, set once when the row is made (before any call).
template <Name N, auto Body>
inline const Signature* signature_of = nullptr;

template <typename R>
PyObject* to_result(R&& result) {
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, PyObject*>) {
        return result;
    } else if constexpr (is_expected<V>) {
        if (!result) raise(exception_of(result.error()), error_text(result.error()));
        if constexpr (std::is_void_v<typename V::value_type>)
            Py_RETURN_NONE;
        else
            return to_result(std::move(*result));
    } else {
        return to_py(result);
    }
}

template <typename T>
T argument(const Args& a, std::size_t i) {
    if (!a.has(i)) return T{};  // only optional parameters can be absent
    return a.get<T>(i);
}

template <typename Run>
PyObject* result_of(Run&& run) {
    if constexpr (std::is_void_v<decltype(run())>) {
        run();
        Py_RETURN_NONE;
    } else {
        return to_result(run());
    }
}

template <auto Body, bool Self, typename... Ts, std::size_t... Is>
PyObject* call_converted(PyObject* self, const Args& a, std::index_sequence<Is...>) {
    // Braced initialisation converts in table order.
    std::tuple<std::remove_cvref_t<Ts>...> values{argument<std::remove_cvref_t<Ts>>(a, Is)...};
    return result_of([&]() -> decltype(auto) {
        if constexpr (Self)
            return Body(self, std::move(std::get<Is>(values))...);
        else
            return Body(std::move(std::get<Is>(values))...);
    });
}

template <auto Body, typename... Ts>
PyObject* call_body(PyObject* self, const Args& a, TypeList<Ts...>) {
    return call_converted<Body, false, Ts...>(self, a, std::index_sequence_for<Ts...>{});
}
template <auto Body, typename... Ts>
PyObject* call_body(PyObject* self, const Args& a, TypeList<PyObject*, Ts...>) {
    return call_converted<Body, true, Ts...>(self, a, std::index_sequence_for<Ts...>{});
}
template <auto Body>
PyObject* call_body(PyObject*, const Args& a, TypeList<const Args&>) {
    return result_of([&]() -> decltype(auto) { return Body(a); });
}
template <auto Body>
PyObject* call_body(PyObject* self, const Args& a, TypeList<PyObject*, const Args&>) {
    return result_of([&]() -> decltype(auto) { return Body(self, a); });
}

template <auto Body>
PyObject* invoke(PyObject* self, const Args& a) {
    return call_body<Body>(self, a, typename BodyTraits<decltype(Body)>::Params{});
}

template <Name N, auto Body>
PyObject* fast_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] { return invoke<Body>(self, parse(*signature_of<N, Body>, args, nargs, kwnames)); });
}

template <Name N, auto Body>
PyObject* noargs_entry(PyObject* self, PyObject*) {
    return guard([&] { return invoke<Body>(self, Args(*signature_of<N, Body>, 0)); });
}

template <Name N, auto Body>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        return invoke<Body>(reinterpret_cast<PyObject*>(type), parse_call(*signature_of<N, Body>, args, kwargs));
    });
}

// Records the row's table; the same name and body with another table is a binding fault.
bool same_signature(const Signature& a, const char* name, std::initializer_list<Param> params);
template <Name N, auto Body>
void set_signature(const char* name, std::initializer_list<Param> params) {
    if (signature_of<N, Body> && !same_signature(*signature_of<N, Body>, name, params)) {
        std::fprintf(stderr, "tarvelo: two binding rows named %s share a body but not a parameter table\n", name);
        std::abort();
    }
    if (!signature_of<N, Body>) signature_of<N, Body> = new Signature(name, params);
}

// "sig\n--\n\ndoc", kept for the process.
const char* entry_doc(const char* name, std::initializer_list<Param> params, const char* self_name, const char* doc);

inline PyCFunction as_cfunction(FastMethod fn) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

}  // namespace detail

// A module function.
template <detail::Name N, auto Body>
PyMethodDef function(std::initializer_list<Param> params, const char* doc) {
    detail::set_signature<N, Body>(N.text, params);
    return {N.text, detail::as_cfunction(&detail::fast_entry<N, Body>), METH_FASTCALL | METH_KEYWORDS,
            detail::entry_doc(N.text, params, nullptr, doc)};
}

// An instance method; without parameters it takes no arguments at all.
template <detail::Name N, auto Body>
PyMethodDef method(std::initializer_list<Param> params, const char* doc) {
    detail::set_signature<N, Body>(N.text, params);
    const char* full_doc = detail::entry_doc(N.text, params, "$self", doc);
    if (params.size() == 0) return {N.text, &detail::noargs_entry<N, Body>, METH_NOARGS, full_doc};
    return {N.text, detail::as_cfunction(&detail::fast_entry<N, Body>), METH_FASTCALL | METH_KEYWORDS, full_doc};
}

// A static method (self is NULL).
template <detail::Name N, auto Body>
PyMethodDef static_method(std::initializer_list<Param> params, const char* doc) {
    detail::set_signature<N, Body>(N.text, params);
    return {N.text, detail::as_cfunction(&detail::fast_entry<N, Body>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
            detail::entry_doc(N.text, params, nullptr, doc)};
}

// A class method (self is the class); without parameters it takes no arguments at all.
template <detail::Name N, auto Body>
PyMethodDef class_method(std::initializer_list<Param> params, const char* doc) {
    detail::set_signature<N, Body>(N.text, params);
    const char* full_doc = detail::entry_doc(N.text, params, "$cls", doc);
    if (params.size() == 0) return {N.text, &detail::noargs_entry<N, Body>, METH_NOARGS | METH_CLASS, full_doc};
    return {N.text, detail::as_cfunction(&detail::fast_entry<N, Body>), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
            full_doc};
}

}  // namespace tarvelo::py
