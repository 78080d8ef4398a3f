// Forwards native log records to Python's logging. Records pass three gates:
// the maximum level at the call site, the finalising guard (nothing touches
// Python once atexit ran) and the bridge's own ceiling (debug) together with
// the level cached per target. Only then is the GIL taken.
#include "bindings/log_bridge.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/log.hpp"

namespace tarvelo::bindings {
namespace {

using py::Ref;

namespace TARVELO_FILE_LOCAL {

std::atomic<bool> interpreter_finalizing{false};
PyObject* logging_module = nullptr;  // set once under the GIL, kept for the process
unsigned long main_thread_ident = 0;  // the thread that runs signal handlers, set with logging_module

struct CachedLogger {
    PyObject* logger = nullptr;  // strong reference, kept for the process
    int level = 0;               // the logger's effective level at first use
    std::string name;            // the Python logger name of the target
};
std::mutex cache_mutex;
std::map<std::string, CachedLogger, std::less<>> cache;

int python_level(log::Level level) {
    switch (level) {
        case log::Level::Error: return 40;
        case log::Level::Warn: return 30;
        case log::Level::Info: return 20;
        case log::Level::Debug: return 10;
        case log::Level::Trace: return 5;
    }
    return 0;
}

std::string logger_name(std::string_view target) {
    std::string name;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target.compare(i, 2, "::") == 0) {
            name += '.';
            ++i;
        } else {
            name += target[i];
        }
    }
    return name;
}

// Called with the GIL held; returns the cached logger of the target (entries are
// never removed, so the reference stays valid).
const CachedLogger& lookup(std::string_view target) {
    {
        std::lock_guard lock(cache_mutex);
        if (auto it = cache.find(target); it != cache.end()) return it->second;
    }
    const std::string name = logger_name(target);
    Ref logger = Ref::steal(PyObject_CallMethod(logging_module, "getLogger", "s", name.c_str()));
    Ref level = Ref::steal(PyObject_CallMethod(logger.get(), "getEffectiveLevel", nullptr));
    CachedLogger entry{logger.release(), static_cast<int>(PyLong_AsLong(level.get())), name};
    std::lock_guard lock(cache_mutex);
    return cache.emplace(std::string(target), entry).first->second;
}

bool below_cached_level(std::string_view target, int level) {
    std::lock_guard lock(cache_mutex);
    auto it = cache.find(target);
    return it != cache.end() && level < it->second.level;
}

void forward(const log::Record& record) {
    if (interpreter_finalizing.load(std::memory_order_acquire)) return;
    if (record.level == log::Level::Trace) return;  // the bridge's ceiling is debug
    const int level = python_level(record.level);
    if (below_cached_level(record.target, level)) return;

    const PyGILState_STATE gil = PyGILState_Ensure();
    PyObject *caller_type, *caller_value, *caller_traceback;  // an error the caller has pending stays its own
    PyErr_Fetch(&caller_type, &caller_value, &caller_traceback);
    // On the main thread the logging code below runs pending signal handlers, and Ctrl-C's
    // KeyboardInterrupt must reach the caller, not be cleared as a failing handler is: handlers
    // run here first, and what they raise is kept for the entry under way to raise.
    const bool main_thread = PyThread_get_thread_ident() == main_thread_ident;
    if (main_thread && PyErr_CheckSignals() < 0) py::defer_signal_exception();
    try {
        const CachedLogger& entry = lookup(record.target);
        if (level >= entry.level) {
            Ref enabled = Ref::steal(PyObject_CallMethod(entry.logger, "isEnabledFor", "i", level));
            if (PyObject_IsTrue(enabled.get()) == 1) {
                Ref message = Ref::steal(PyUnicode_DecodeUTF8(record.message.data(),
                                                              static_cast<Py_ssize_t>(record.message.size()), "replace"));
                Ref py_record = Ref::steal(PyObject_CallMethod(entry.logger, "makeRecord", "siskOOO", entry.name.c_str(), level,
                                                               record.file, static_cast<unsigned long>(record.line),
                                                               message.get(), Py_None, Py_None));
                Ref ignored = Ref::steal(PyObject_CallMethod(entry.logger, "handle", "O", py_record.get()));
            }
        }
    } catch (const py::PythonError&) {
    }
    // A failing handler (an Exception) must not reach the code that logged; what is no Exception
    // (a signal that arrived meanwhile) is kept as above.
    if (PyErr_Occurred()) {
        if (main_thread && !PyErr_ExceptionMatches(PyExc_Exception)) py::defer_signal_exception();
        else PyErr_Clear();
    }
    PyErr_Restore(caller_type, caller_value, caller_traceback);
    PyGILState_Release(gil);
}

void mark_interpreter_finalizing() { interpreter_finalizing.store(true, std::memory_order_release); }
PyMethodDef mark_def = py::function<"mark_interpreter_finalizing", mark_interpreter_finalizing>(
    {}, "Stops forwarding native log records to Python.");

constexpr const char* level_names[] = {"off", "error", "warn", "info", "debug", "trace"};

void set_native_log_level(std::string level) {
    for (char& c : level)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int i = 0; i < 6; ++i) {
        if (level == level_names[i]) {
            log::set_max_level(static_cast<log::LevelFilter>(i));
            return;
        }
    }
    py::raise(PyExc_ValueError, "unknown log level '" + level + "'; expected one of off/error/warn/info/debug/trace");
}

PyMethodDef level_defs[] = {
    py::function<"set_native_log_level", set_native_log_level>(
        {py::req("level")},
        "Sets the most verbose level of native records forwarded to Python's logging:\n"
        "one of \"off\", \"error\", \"warn\", \"info\", \"debug\", \"trace\" (case-insensitive)."),
    py::function<"get_native_log_level", [] { return std::string(level_names[static_cast<int>(log::max_level())]); }>(
        {}, "Returns the most verbose native log level forwarded to Python, in lower case."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

void install_log_bridge(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    if (!logging_module) {
        // The main thread's ident first: logging_module marks both as set, so a failed import
        // leaves neither behind.
        Ref threading = Ref::steal(PyImport_ImportModule("threading"));
        Ref main = Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
        Ref ident = Ref::steal(PyObject_GetAttrString(main.get(), "ident"));
        const unsigned long main_ident = PyLong_AsUnsignedLong(ident.get());
        if (main_ident == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw py::PythonError{};
        logging_module = PyImport_ImportModule("logging");
        if (!logging_module) {
            PyErr_Clear();
            py::raise_panic("Failed to initialize python logging");
            throw py::PythonError{};
        }
        main_thread_ident = main_ident;
    }
    if (!log::install_sink(&forward)) return;  // a logger is installed already: keep it
    log::set_max_level(log::LevelFilter::Info);
    Ref hook = Ref::steal(PyCFunction_NewEx(&mark_def, module, nullptr));
    Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
    Ref registered = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
}

void add_log_level_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : level_defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings
