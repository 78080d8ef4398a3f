#pragma once
// The fast-call argument parser. Each callable declares a static parameter
// table; parse() matches positional and keyword arguments to it and raises
// TypeError in the interpreter's own wording for missing, duplicate, surplus
// or unknown arguments. Values are borrowed for the length of the call.
#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "bindings/toolkit/convert.hpp"

namespace tarvelo::py {

struct Param {
    const char* name;
    bool optional = false;
    bool keyword_only = false;
    const char* default_text = nullptr;  // the default as the text signature shows it
};

// A required positional-or-keyword parameter.
constexpr Param req(const char* name) { return Param{name, false, false, nullptr}; }
// An optional positional-or-keyword parameter whose default shows as `default_text`.
constexpr Param opt(const char* name, const char* default_text) { return Param{name, true, false, default_text}; }
// Keyword-only parameters.
constexpr Param kw(const char* name) { return Param{name, false, true, nullptr}; }
constexpr Param kw_opt(const char* name, const char* default_text) { return Param{name, true, true, default_text}; }

// The C signature of a METH_FASTCALL | METH_KEYWORDS entry.
using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

struct Signature {
    // The name shown in messages: "f" or "Class.method".
    const char* name;
    std::vector<Param> params;
    Signature(const char* n, std::initializer_list<Param> p) : name(n), params(p) {}
};

// Re-raises a pending TypeError as "argument '<name>': <message>".
void rewrap_type_error(const char* name);

// Converts `object`; a TypeError of the conversion is raised again naming `name`; other errors pass unchanged.
template <typename T>
[[nodiscard]] T extract_named(PyObject* object, const char* name) {
    try {
        return extract<T>(object);
    } catch (const PythonError&) {
        rewrap_type_error(name);
        throw;
    }
}

class Args {
public:
    Args(const Signature& signature, std::size_t count) : signature_(&signature), values_(count, nullptr) {}
    // The borrowed value of parameter i, or NULL when it was not given.
    [[nodiscard]] PyObject* operator[](std::size_t i) const { return values_[i]; }
    [[nodiscard]] bool has(std::size_t i) const { return values_[i] != nullptr; }
    // Present and not None.
    [[nodiscard]] bool given(std::size_t i) const { return values_[i] && values_[i] != Py_None; }

    // Converts parameter i; a TypeError of the conversion is raised again as
    // "argument '<name>': <message>"; other errors pass unchanged.
    template <typename T>
    [[nodiscard]] T get(std::size_t i) const {
        return extract_named<T>(values_[i], signature_->params[i].name);
    }
    // Converts parameter i, or returns `fallback` when it is absent (None is converted).
    template <typename T>
    [[nodiscard]] T get_or(std::size_t i, T fallback) const {
        return has(i) ? get<T>(i) : fallback;
    }
    // Converts parameter i, or returns `fallback` when it is absent or None.
    template <typename T>
    [[nodiscard]] T get_optional(std::size_t i, T fallback) const {
        return given(i) ? get<T>(i) : fallback;
    }
    [[nodiscard]] const char* name(std::size_t i) const { return signature_->params[i].name; }
    // The number of parameters in the table.
    [[nodiscard]] std::size_t size() const { return values_.size(); }

    std::vector<PyObject*>& slots() { return values_; }

private:
    const Signature* signature_;
    std::vector<PyObject*> values_;
};

// Matches a METH_FASTCALL | METH_KEYWORDS call to the signature; throws
// PythonError with TypeError set on a mismatch.
[[nodiscard]] Args parse(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The same for a classic call (an argument tuple and a keyword dict or NULL), as tp_new receives it.
[[nodiscard]] Args parse_call(const Signature& signature, PyObject* args, PyObject* kwargs);

}  // namespace tarvelo::py
