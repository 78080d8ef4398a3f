// Members of the `data` submodule, in roster order.
#include "bindings/data/tables.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "data/data_dir.hpp"
#include "data_catalog/load_data_files.hpp"
#include "data_catalog/managed_files.hpp"

namespace tarvelo::bindings {
namespace {

[[noreturn]] void raise_data_error(const data::DataFileError& error) { py::raise(PyExc_ValueError, error.message()); }

data::DataRefreshMode refresh_mode_arg(const py::Args& a, std::size_t i) {
    return a.get_optional<data::DataRefreshMode>(i, data::DataRefreshMode::Background);
}

PyObject* get_data_dir(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("get_data_dir", {});
        (void)py::parse(signature, args, nargs, kwnames);
        return py::str_lossy(data::resolve_data_dir().native());
    });
}

PyObject* set_data_dir(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&]() -> PyObject* {
        static const py::Signature signature("set_data_dir", {py::req("path")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto path = a.get<std::string>(0);
        if (auto done = data::set_data_dir(path); !done) raise_data_error(done.error());
        Py_RETURN_NONE;
    });
}

PyObject* load_data_files(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&]() -> PyObject* {
        static const py::Signature signature("load_data_files", {py::opt("force_update", "False"), py::opt("refresh_mode", "None")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const bool force_update = a.get_or<bool>(0, false);
        const auto mode = refresh_mode_arg(a, 1);
        auto done = py::without_gil([&] { return data::load_data_files(force_update, mode); });
        if (!done) raise_data_error(done.error());
        Py_RETURN_NONE;
    });
}

PyObject* ensure_data_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("ensure_data_file",
                                             {py::req("filename"), py::opt("force_update", "False"), py::opt("refresh_mode", "None")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto filename = a.get<std::string>(0);
        const bool force_update = a.get_or<bool>(1, false);
        const auto mode = refresh_mode_arg(a, 2);
        auto path = py::without_gil([&] { return data::ensure_data_file(filename, force_update, mode); });
        if (!path) raise_data_error(path.error());
        return py::str_lossy(path->native());
    });
}

PyObject* data_refresh_pending(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("data_refresh_pending", {});
        (void)py::parse(signature, args, nargs, kwnames);
        return py::to_py(data::data_refresh_pending());
    });
}

PyMethodDef get_data_dir_def = py::function_def("get_data_dir", get_data_dir,
    "get_data_dir()\n--\n\n"
    "Returns the data directory: the one given to set_data_dir, else TARVELO_ASSET_DIRECTORY,\n"
    "TARVELO_DATA_DIR, $XDG_DATA_HOME/tarvelo, ~/.local/share/tarvelo, else '.tarvelo'.");
PyMethodDef set_data_dir_def = py::function_def("set_data_dir", set_data_dir,
    "set_data_dir(path)\n--\n\n"
    "Creates `path` (with its parents) and makes it the data directory of this process and of\n"
    "child processes started later (TARVELO_ASSET_DIRECTORY and TARVELO_DATA_DIR).\n"
    "Raises ValueError when the directory cannot be created.");
PyMethodDef load_data_files_def = py::function_def("load_data_files", load_data_files,
    "load_data_files(force_update=False, refresh_mode=None)\n--\n\n"
    "Makes every required data file present and current (downloading what is missing), then loads\n"
    "the Earth-orientation tables and the Sun and Moon ephemerides into memory. The optional solar-index\n"
    "files are processed only with force_update, or when present and stale under DataRefreshMode.Blocking.\n"
    "refresh_mode (default Background) decides whether a stale file is refreshed before the return.\n"
    "Raises ValueError when a required file cannot be made present or a preload fails.");
PyMethodDef ensure_data_file_def = py::function_def("ensure_data_file", ensure_data_file,
    "ensure_data_file(filename, force_update=False, refresh_mode=None)\n--\n\n"
    "For a managed file name, makes the file present and current as load_data_files does and returns\n"
    "its path. For any other plain file name, creates the data directory and returns the path the file\n"
    "would have there, without creating it. Raises ValueError when a managed file cannot be made present\n"
    "or `filename` would leave the data directory.");
PyMethodDef data_refresh_pending_def = py::function_def("data_refresh_pending", data_refresh_pending,
    "data_refresh_pending()\n--\n\n"
    "Returns True when a data file this process has loaded is newer on disk than the copy loaded;\n"
    "restart the process to pick it up.");

}  // namespace

void build_data(PyObject* module) {
    py::add_function(module, &get_data_dir_def);
    py::add_function(module, &set_data_dir_def);
    py::add_function(module, &load_data_files_def);
    py::add_function(module, &ensure_data_file_def);
    py::add_function(module, &data_refresh_pending_def);
    // tables
    add_table_classes(module);
}

}  // namespace tarvelo::bindings
