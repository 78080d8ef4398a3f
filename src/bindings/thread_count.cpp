/*
 * Exposes the size of the worker pool to Python as two module functions. set_thread_count wraps
 * the pool's setter so that its failure text becomes a RuntimeError. get_thread_count is bound to
 * the pool's getter directly. add_thread_count_functions registers each entry of the static table
 * on the module.
 */
#include "bindings/thread_count.hpp"

#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bindings {
namespace {
namespace TARVELO_FILE_LOCAL {

void set_thread_count(std::uint64_t count) {
    // The setter's failure carries its message in error(), and that message is raised unchanged.
    if (auto created = parallel::set_thread_count(count); !created) py::raise(PyExc_RuntimeError, created.error());
}

PyMethodDef defs[] = {
    py::function<"set_thread_count", set_thread_count>(
        {py::req("count")},
        "Creates the worker pool with `count` workers (0: one per logical processor).\n"
        "Raises RuntimeError once the pool exists; call it before any parallel work."),
    py::function<"get_thread_count", parallel::get_thread_count>(
        {}, "Returns the worker pool's size, creating the pool with its default size if needed."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

void add_thread_count_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    // defs has static storage, so the entries given to add_function stay valid for the life of the
    // process.
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings
