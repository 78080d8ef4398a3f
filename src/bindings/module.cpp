// The extension module's entry: start-up in a fixed order, one module object
// per process, one interpreter per process.
#include <Python.h>

#include <atomic>

#include "bindings/gpu_library.hpp"
#include "bindings/log_bridge.hpp"
#include "bindings/submodules.hpp"
#include "bindings/thread_count.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {
namespace {

using py::Ref;

namespace TARVELO_FILE_LOCAL {

// Has no method table and no per-module state; every member is added later by init.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_tarvelo", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Stays null until init succeeds; later imports get a new reference to this object instead of a
// fresh build.
PyObject* module_cell = nullptr;                // the finished module, kept for the process
// -1 means no interpreter has imported yet, and PyInit__tarvelo claims the slot with one
// compare-exchange.
std::atomic<std::int64_t> bound_interpreter{-1};  // the first importing interpreter

struct Submodule {
    const char* name;
    void (*build)(PyObject*);
};
// init builds these in this order, and each one is added to the parent under its own name.
constexpr Submodule submodules[] = {
    {"constants", build_constants}, {"data", build_data},         {"bodies", build_bodies},
    {"catalogs", build_catalogs},   {"enums", build_enums},       {"estimation", build_estimation},
    {"events", build_events},       {"time", build_time},         {"elements", build_elements},
    {"frames", build_frames},       {"math", build_math},         {"propagation", build_propagation},
    {"schemas", build_schemas},     {"signatures", build_signatures},
};

void init(PyObject* module) {
    install_log_bridge(module);
    for (const Submodule& s : submodules) {
        // PyModule_New gives a new reference; steal takes ownership of it, so an exception from
        // build releases the half-built submodule.
        Ref submodule = Ref::steal(PyModule_New(s.name));
        s.build(submodule.get());
        // release gives the reference to add_member, so the Ref no longer owns it.
        py::add_member(module, s.name, submodule.release());
    }
    add_thread_count_functions(module);
    add_log_level_functions(module);
    install_gpu_library_locator();
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace
}  // namespace tarvelo::bindings

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__tarvelo() {
    using namespace tarvelo::bindings;
    using namespace tarvelo::bindings::TARVELO_FILE_LOCAL;
    return tarvelo::py::guard([]() -> PyObject* {
        // The C API returns -1 with an exception already set when this fails, and PythonError
        // carries that exception out.
        const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (id < 0) throw tarvelo::py::PythonError{};
        std::int64_t expected = -1;
        // The first importer stores its id. On a later import, expected holds the stored id, so
        // only that same interpreter gets through. Example: an import from id 0 stores 0, and a
        // later import from interpreter 1 gets ImportError.
        if (!bound_interpreter.compare_exchange_strong(expected, id) && expected != id)
            tarvelo::py::raise(PyExc_ImportError,
                               "_tarvelo does not support subinterpreters: it is already loaded by another interpreter of this process");
        // A repeat import in the bound interpreter returns the same module object with a new
        // reference.
        if (module_cell) return Py_NewRef(module_cell);
        Ref module = Ref::steal(PyModule_Create(&module_def));
        init(module.get());
        // Stored only after init returns, so a failed init leaves module_cell null and the next
        // import builds again; bound_interpreter stays claimed either way.
        module_cell = module.release();
        return Py_NewRef(module_cell);
    });
}
