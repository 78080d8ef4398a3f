#include "bindings/thread_count.hpp"

#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bindings {
namespace {

PyObject* set_thread_count(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&]() -> PyObject* {
        static const py::Signature signature("set_thread_count", {py::req("count")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto count = a.get<std::uint64_t>(0);
        if (auto created = parallel::set_thread_count(count); !created) py::raise(PyExc_RuntimeError, created.error());
        Py_RETURN_NONE;
    });
}

PyObject* get_thread_count(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("get_thread_count", {});
        (void)py::parse(signature, args, nargs, kwnames);
        return py::to_py(parallel::get_thread_count());
    });
}

PyMethodDef set_def = py::function_def("set_thread_count", set_thread_count,
    "set_thread_count(count)\n--\n\n"
    "Creates the worker pool with `count` workers (0: one per logical processor).\n"
    "Raises RuntimeError once the pool exists; call it before any parallel work.");
PyMethodDef get_def = py::function_def("get_thread_count", get_thread_count,
    "get_thread_count()\n--\n\nReturns the worker pool's size, creating the pool with its default size if needed.");

}  // namespace

void add_thread_count_functions(PyObject* module) {
    py::add_function(module, &set_def);
    py::add_function(module, &get_def);
}

}  // namespace tarvelo::bindings
