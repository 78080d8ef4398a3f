// Members of the `data` submodule, in roster order.
#include "bindings/data/tables.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "data/data_dir.hpp"
#include "data_catalog/load_data_files.hpp"
#include "data_catalog/managed_file_catalog.hpp"

namespace tarvelo::bindings {
namespace {
namespace TARVELO_FILE_LOCAL {

// force_update is argument 0 and defaults to false; refresh_mode is argument 1, and an omitted or
// None value falls back to Background, matching the docstring. Downloads and loading run with the
// GIL released.
std::expected<void, data::DataFileError> load_data_files(const py::Args& a) {
    const bool force_update = a.get_or<bool>(0, false);
    const auto mode = a.get_optional<data::DataRefreshMode>(1, data::DataRefreshMode::Background);
    return py::without_gil([&] { return data::load_data_files(force_update, mode); });
}

// The file name is read first, then the same optional flags as load_data_files, shifted by one
// position.
PyObject* ensure_data_file(const py::Args& a) {
    const auto filename = a.get<std::string>(0);
    const bool force_update = a.get_or<bool>(1, false);
    const auto mode = a.get_optional<data::DataRefreshMode>(2, data::DataRefreshMode::Background);
    auto path = py::without_gil([&] { return data::ensure_data_file(filename, force_update, mode); });
    // A failed lookup is raised through value_or_raise; the resulting path is returned as a str
    // built by str_lossy from its native form.
    return py::str_lossy(py::value_or_raise(std::move(path)).native());
}

// The module functions keep pointers into this array, which is why it has static storage instead
// of being built inside build_data.
PyMethodDef defs[] = {
    py::function<"get_data_dir", [] { return py::str_lossy(data::resolve_data_dir().native()); }>(
        {},
        "Returns the data directory: the one given to set_data_dir, else TARVELO_ASSET_DIRECTORY,\n"
        "TARVELO_DATA_DIR, $XDG_DATA_HOME/tarvelo, ~/.local/share/tarvelo, else '.tarvelo'."),
    py::function<"set_data_dir", [](std::string path) { return data::set_data_dir(path); }>(
        {py::req("path")},
        "Creates `path` (with its parents) and makes it the data directory of this process and of\n"
        "child processes started later (TARVELO_ASSET_DIRECTORY and TARVELO_DATA_DIR).\n"
        "Raises ValueError when the directory cannot be created."),
    py::function<"load_data_files", load_data_files>(
        {py::opt("force_update", "False"), py::opt("refresh_mode", "None")},
        "Makes every required data file present and current (downloading what is missing), then loads\n"
        "the Earth-orientation tables and the Sun and Moon ephemerides into memory. The optional solar-index\n"
        "files are processed only with force_update, or when present and stale under DataRefreshMode.Blocking.\n"
        "refresh_mode (default Background) decides whether a stale file is refreshed before the return.\n"
        "Raises ValueError when a required file cannot be made present or a preload fails."),
    py::function<"ensure_data_file", ensure_data_file>(
        {py::req("filename"), py::opt("force_update", "False"), py::opt("refresh_mode", "None")},
        "For a managed file name, makes the file present and current as load_data_files does and returns\n"
        "its path. For any other plain file name, creates the data directory and returns the path the file\n"
        "would have there, without creating it. Raises ValueError when a managed file cannot be made present\n"
        "or `filename` would leave the data directory."),
    py::function<"data_refresh_pending", data::data_refresh_pending>(
        {},
        "Returns True when a data file this process has loaded is newer on disk than the copy loaded;\n"
        "restart the process to pick it up."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Registers the module functions first and the table classes after them.
void build_data(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    // The address of each array element is passed, not a copy, so every registered function refers
    // to the static entry.
    for (PyMethodDef& def : defs) py::add_function(module, &def);
    // tables
    add_table_classes(module);
}

}  // namespace tarvelo::bindings
