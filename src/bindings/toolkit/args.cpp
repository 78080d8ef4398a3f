/*
 * Matches Python call arguments to a parameter table and raises TypeError in the interpreter's
 * wording when they do not fit. parse() fills one borrowed slot per parameter, first from
 * positional arguments, then from keyword names searched linearly in the table, and then reports
 * required parameters that are still empty. parse_call() rebuilds a classic tuple-and-dict call
 * into the fast-call layout and hands it to parse(). rewrap_type_error() prefixes a pending
 * conversion TypeError with the parameter name.
 */
#include "bindings/toolkit/args.hpp"

#include <fmt/format.h>

#include "bindings/toolkit/guard.hpp"

namespace tarvelo::py {
namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'" as the interpreter lists names.
std::string list_names(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator before item i is " and " when there are exactly two names, ", and " before
        // the last of three or more, and ", " otherwise.
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += fmt::format("'{}'", names[i]);
    }
    return out;
}

[[noreturn]] void type_error(const std::string& message) { raise(PyExc_TypeError, message); }

}  // namespace

void rewrap_type_error(const char* name) {
    // Errors other than TypeError stay pending and unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    // Normalising yields an exception instance whose str() is the message: "'str' object cannot be
    // converted to 'bool'" for a parameter named flag becomes "argument 'flag': 'str' object
    // cannot be converted to 'bool'".
    Ref text = Ref::steal(value ? PyObject_Str(value) : PyUnicode_FromString(""));
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
    PyErr_SetString(PyExc_TypeError, fmt::format("argument '{}': {}", name, utf8 ? utf8 : "").c_str());
}

Args parse(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const auto& params = signature.params;
    Args out(signature, params.size());
    auto& slots = out.slots();

    std::size_t positional = 0, positional_required = 0;
    for (const Param& p : params) {
        if (p.keyword_only) break;
        ++positional;
        // positional counts the parameters before the first keyword-only one, and
        // positional_required counts up to the last required one among them. For (req a, opt b, kw
        // c) these are 2 and 1, and three positional arguments give "f() takes from 1 to 2
        // positional arguments but 3 were given".
        if (!p.optional) positional_required = positional;
    }
    const auto given = static_cast<std::size_t>(nargs);
    if (given > positional) {
        const std::string takes = positional_required == positional
            ? fmt::format("{} positional argument{}", positional, positional == 1 ? "" : "s")
            : fmt::format("from {} to {} positional arguments", positional_required, positional);
        type_error(fmt::format("{}() takes {} but {} {} given", signature.name, takes, given,
                               given == 1 ? "was" : "were"));
    }
    for (std::size_t i = 0; i < given; ++i) slots[i] = args[i];

    const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GetItem(kwnames, k);
        const char* key_text = PyUnicode_AsUTF8AndSize(key, nullptr);
        if (!key_text) throw PythonError{};
        std::size_t index = params.size();
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (std::string_view(params[i].name) == key_text) { index = i; break; }
        }
        if (index == params.size())
            type_error(fmt::format("{}() got an unexpected keyword argument '{}'", signature.name, key_text));
        // A slot is already set when a positional argument or an earlier keyword filled it.
        if (slots[index])
            type_error(fmt::format("{}() got multiple values for argument '{}'", signature.name, key_text));
        // Keyword values follow the positional ones in args, in the order of kwnames.
        slots[index] = args[nargs + k];
    }

    std::vector<const char*> missing_positional, missing_keyword;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (slots[i] || params[i].optional) continue;
        (params[i].keyword_only ? missing_keyword : missing_positional).push_back(params[i].name);
    }
    auto report = [&](const std::vector<const char*>& names, const char* kind) {
        type_error(fmt::format("{}() missing {} required {} argument{}: {}", signature.name, names.size(), kind,
                               names.size() == 1 ? "" : "s", list_names(names)));
    };
    // Missing positional names are reported first; type_error never returns, so at most one
    // message is raised.
    if (!missing_positional.empty()) report(missing_positional, "positional");
    if (!missing_keyword.empty()) report(missing_keyword, "keyword-only");
    return out;
}

Args parse_call(const Signature& signature, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t nargs = PyTuple_Size(args);
    std::vector<PyObject*> stack;
    for (Py_ssize_t i = 0; i < nargs; ++i) stack.push_back(PyTuple_GetItem(args, i));
    Ref names;
    if (kwargs && PyDict_Size(kwargs) > 0) {
        names = Ref::steal(PyTuple_New(PyDict_Size(kwargs)));
        PyObject *key, *value;
        Py_ssize_t pos = 0, k = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // Names and values are taken in the same dict iteration, so key k lines up with
            // stack[nargs + k]. PyTuple_SetItem steals a reference, hence the new one.
            PyTuple_SetItem(names.get(), k++, Py_NewRef(key));
            stack.push_back(value);
        }
    }
    return parse(signature, stack.data(), nargs, names.get());
}

}  // namespace tarvelo::py
