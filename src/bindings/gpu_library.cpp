/*
 * Registers with the GPU layer a locator that finds wgpu-native in the resources folder of the
 * installed wgpu package. The locator takes the GIL and asks importlib.util.find_spec for wgpu. It
 * returns the package's first search location plus "/resources", or nullopt when Python is not
 * running, the package is absent or a Python error occurs.
 */
#include "bindings/gpu_library.hpp"

#include <Python.h>

#include <optional>
#include <string>

#include "bindings/toolkit/ref.hpp"
#include "gpu/wgpu_library.hpp"

namespace tarvelo::bindings {
namespace {

using py::Ref;

namespace TARVELO_FILE_LOCAL {

std::optional<std::string> wgpu_resources() {
    Ref util = Ref::steal(PyImport_ImportModule("importlib.util"));
    Ref spec = Ref::steal(PyObject_CallMethod(util.get(), "find_spec", "s", "wgpu"));
    // find_spec returns None when no wgpu package is installed.
    if (spec.get() == Py_None) return std::nullopt;
    Ref locations = Ref::steal(PyObject_GetAttrString(spec.get(), "submodule_search_locations"));
    // submodule_search_locations is None for a plain module and is empty when there is no
    // location.
    if (locations.get() == Py_None || PySequence_Size(locations.get()) < 1) return std::nullopt;
    Ref first = Ref::steal(PySequence_GetItem(locations.get(), 0));
    const char* folder = PyUnicode_AsUTF8AndSize(first.get(), nullptr);
    // This PythonError is caught in the locator, which clears the error and reports no folder.
    if (folder == nullptr) throw py::PythonError{};
    return std::string(folder) + "/resources";
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

void install_gpu_library_locator() {
    using namespace TARVELO_FILE_LOCAL;
    gpu::set_wgpu_library_locator([]() -> std::optional<std::string> {
        if (!Py_IsInitialized()) return std::nullopt;
        const PyGILState_STATE state = PyGILState_Ensure();
        std::optional<std::string> folder;
        try {
            folder = wgpu_resources();
        } catch (const py::PythonError&) {
            PyErr_Clear();  // no package: the GPU is unavailable
        }
        PyGILState_Release(state);
        return folder;
    });
}

}  // namespace tarvelo::bindings
