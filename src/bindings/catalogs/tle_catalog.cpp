// TLECatalog: a dictionary-like store of element sets keyed by satellite identifier.
#include "bindings/catalogs/tle_catalog.hpp"

#include "bindings/elements/classes.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/guard.hpp"
#include "estimation/batch_least_squares/tle_fitting.hpp"
#include "propagation/tle_catalog_plot.hpp"

namespace tarvelo::py {
namespace {

using catalogs::TLECatalog;
using elements::TLE;

namespace TARVELO_FILE_LOCAL {

// A str key, or TypeError naming the parameter.
std::string key_argument(PyObject* value, const char* name) {
    // Only PythonError is caught here; any other exception passes through unchanged.
    try {
        return extract<std::string>(value);
    } catch (const PythonError&) {
        rewrap_type_error(name);
        throw;
    }
}

// The shared borrow is taken before the GIL is released and held until the fit returns, because
// the fit reads the catalogue through the reference `catalog` while other Python threads may run.
std::expected<TLE, std::string> fit_best_tle(PyObject* self, std::optional<double> srp_coefficient,
                                             std::optional<double> drag_coefficient) {
    SharedBorrow borrowed(borrow_of<TLECatalog>(self));
    const TLECatalog& catalog = value_of<TLECatalog>(self);
    return without_gil([&] { return estimation::fit_best_tle(catalog, srp_coefficient, drag_coefficient); });
}

// Starts from a default catalogue, so only the name is set here.
TLECatalog create(std::optional<std::string> name) {
    TLECatalog catalog;
    catalog.name = std::move(name);
    return catalog;
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TLECatalog>(self));
        return to_py(value_of<TLECatalog>(self).name);
    });
}

// The value is converted before the exclusive borrow is taken, so a failed conversion never holds
// the borrow; a null value is Python's attribute deletion and is refused.
int set_name(PyObject* self, PyObject* value, void*) {
    return guard_status([&] {
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        std::optional<std::string> name;
        try {
            name = extract<std::optional<std::string>>(value);
        } catch (const PythonError&) {
            rewrap_type_error("name");
            throw;
        }
        ExclusiveBorrow borrowed(borrow_of<TLECatalog>(self));
        value_of<TLECatalog>(self).name = std::move(name);
        return 0;
    });
}

// Reports the same number as len(), but as an unsigned 64-bit Python int.
PyObject* get_count(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TLECatalog>(self));
        return to_py(static_cast<std::uint64_t>(value_of<TLECatalog>(self).entries.size()));
    });
}

// -1 is the length slot's error value, returned when the guarded body fails.
Py_ssize_t length(PyObject* self) {
    return guard_with<Py_ssize_t>(-1, [&] {
        SharedBorrow borrowed(borrow_of<TLECatalog>(self));
        return static_cast<Py_ssize_t>(value_of<TLECatalog>(self).entries.size());
    });
}

// A non-str key raises TypeError rather than answering False; the answer is 1 when present and 0
// when absent.
int contains(PyObject* self, PyObject* key) {
    return guard_status([&] {
        const std::string k = key_argument(key, "satellite_id");
        SharedBorrow borrowed(borrow_of<TLECatalog>(self));
        return value_of<TLECatalog>(self).entries.contains(k) ? 1 : 0;
    });
}

// The key is converted before the borrow; a missing entry raises KeyError carrying the caller's
// original key object, not the converted string.
PyObject* get_item(PyObject* self, PyObject* key) {
    return guard([&]() -> PyObject* {
        const std::string k = key_argument(key, "satellite_id");
        SharedBorrow borrowed(borrow_of<TLECatalog>(self));
        const auto& entries = value_of<TLECatalog>(self).entries;
        const auto it = entries.find(k);
        if (it == entries.end()) {
            PyErr_SetObject(PyExc_KeyError, key);
            throw PythonError{};
        }
        return wrap(it->second);
    });
}

// One slot serves both assignment and deletion: a null value means del. Each branch converts its
// inputs first and takes its own exclusive borrow only for the change itself.
int set_item(PyObject* self, PyObject* key, PyObject* value) {
    return guard_status([&] {
        const std::string k = key_argument(key, "satellite_id");
        if (!value) {
            ExclusiveBorrow borrowed(borrow_of<TLECatalog>(self));
            // erase returns the number removed, so 0 means the key was absent and KeyError is
            // raised, as dict does.
            if (value_of<TLECatalog>(self).entries.erase(k) == 0) {
                PyErr_SetObject(PyExc_KeyError, key);
                throw PythonError{};
            }
            return 0;
        }
        TLE tle;
        try {
            tle = extract<TLE>(value);
        } catch (const PythonError&) {
            rewrap_type_error("tle");
            throw;
        }
        ExclusiveBorrow borrowed(borrow_of<TLECatalog>(self));
        // insert_or_assign replaces an existing entry under the same key instead of failing.
        value_of<TLECatalog>(self).entries.insert_or_assign(k, std::move(tle));
        return 0;
    });
}

// The catalogue is borrowed before its arguments are read, as the mapping slots do.
void add(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<TLECatalog>(self));
    auto key = a.get<std::string>(0);
    auto tle = a.get<TLE>(1);
    // An existing entry under the key is replaced.
    value_of<TLECatalog>(self).entries.insert_or_assign(std::move(key), std::move(tle));
}

// The key is chosen by the catalogue's add_tle and returned, so the caller learns which key was
// used.
std::string add_tle(PyObject* self, TLE tle) {
    ExclusiveBorrow borrowed(borrow_of<TLECatalog>(self));
    return value_of<TLECatalog>(self).add_tle(std::move(tle));
}

// Unlike subscripting, a missing key gives None here instead of KeyError; a found entry is copied
// out.
std::optional<TLE> get(PyObject* self, std::string key) {
    SharedBorrow borrowed(borrow_of<TLECatalog>(self));
    const auto& entries = value_of<TLECatalog>(self).entries;
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

// The pointer is dereferenced and copied while the borrow is still held, so the returned TLE does
// not depend on the catalogue after the borrow ends.
std::optional<TLE> get_by_norad_id(PyObject* self, std::uint32_t number) {
    SharedBorrow borrowed(borrow_of<TLECatalog>(self));
    const TLE* found = value_of<TLECatalog>(self).get_by_norad_id(number);
    if (!found) return std::nullopt;
    return *found;
}

std::optional<TLE> remove(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<TLECatalog>(self));
    const auto key = a.get<std::string>(0);
    // extract detaches the node so the TLE is moved out, not copied; an empty node means the key
    // was absent and None is returned.
    auto node = value_of<TLECatalog>(self).entries.extract(key);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void clear(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<TLECatalog>(self));
    value_of<TLECatalog>(self).entries.clear();
}

PyObject* keys(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TLECatalog>(self));
    // The ordering comes from the catalogue's sorted_keys and is turned into a Python list.
    return to_list(value_of<TLECatalog>(self).sorted_keys());
}

// No object is borrowed because there is no receiver; the file is read with the GIL released, and
// an error string becomes ValueError.
TLECatalog from_tle_file(std::string path) {
    auto catalog = without_gil([&] { return TLECatalog::from_tle_file(path); });
    if (!catalog) raise(PyExc_ValueError, catalog.error());
    return std::move(*catalog);
}

elements::OrbitPlotData get_plot_data(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TLECatalog>(self));
    // A failed plot computation is raised through value_or_raise; the docstring says only the
    // first entry is used.
    return value_or_raise(propagation::catalog_plot_data(value_of<TLECatalog>(self)));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<TLECatalog>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // Both the mapping and the sequence length slots point to the same length function, so len()
    // works through either protocol.
    return class_builder<TLECatalog>("tarvelo.catalogs.TLECatalog",
                                     "A named, dictionary-like store of two-line element sets keyed by satellite "
                                     "identifier strings.")
        .constructor<create>({opt("name", "None")})
        .slot(Py_mp_length, reinterpret_cast<void*>(&length))
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .slot(Py_sq_contains, reinterpret_cast<void*>(&contains))
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&get_item))
        .slot(Py_mp_ass_subscript, reinterpret_cast<void*>(&set_item))
        .property("name", get_name, set_name, "Optional label; the file path for catalogues read from a file.")
        .property("count", get_count, nullptr, "Number of entries.")
        .def(method<"add", add>({req("satellite_id"), req("tle")},
                                "Inserts or replaces a TLE entry under the given satellite ID."))
        .def(method<"add_tle", add_tle>(
            {req("tle")}, "Inserts or replaces a TLE entry, deriving the key from its NORAD catalog number."))
        .def(method<"get", get>({req("satellite_id")}, "Retrieves a TLE entry by satellite ID."))
        .def(method<"get_by_norad_id", get_by_norad_id>({req("norad_id")},
                                                        "Retrieves a TLE entry by its NORAD catalog number."))
        .def(method<"remove", remove>({req("satellite_id")},
                                      "Removes and returns the TLE entry for the given satellite ID."))
        .def(method<"clear", clear>({}, "Removes all entries from the catalog."))
        .def(method<"keys", keys>({}, "Returns all satellite ID keys in sorted order."))
        .def(method<"get_plot_data", get_plot_data>({}, "Generates orbit plot data from the first catalog entry."))
        .def(method<"fit_best_tle", fit_best_tle>(
            {opt("srp_coefficient", "None"), opt("drag_coefficient", "None")},
            "Fits a single best-fit TLE from all catalog entries via Batch Least Squares."))
        .def(static_method<"from_tle_file", from_tle_file>(
            {req("file_path")}, "Loads a TLECatalog from a two-line or three-line element set file."))
        .build();
}

}  // namespace tarvelo::py
