/*
 * Supplies the Python enum specs of DevicePreference and DataRefreshMode. Each spec() fills a
 * function-local static EnumSpec on its first call and takes the members from member_table with no
 * value mapping. Every later call returns a reference to that same object. Neither spec sets
 * get_value_doc.
 */
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

EnumSpec& EnumBinding<parallel::DevicePreference>::spec() {
    // Under C++ rules the first initialisation of a function-local static is thread-safe. The
    // designated initialisers must follow EnumSpec's field order, and any skipped field keeps its
    // default.
    static EnumSpec spec{
        .name = "DevicePreference",
        .doc =
            "Controls whether batch propagation runs on CPU, GPU, or selects automatically.\n\n"
            "The default variant is `CPU`.\n\n"
            "Attributes:\n"
            "    CPU: Run only on the process-wide worker pool.\n"
            "    GPU: Run on the GPU; raises RuntimeError when no GPU support or compatible adapter exists.\n"
            "        It never falls back to the worker pool.\n"
            "    Auto: Use the GPU only when the batch reaches the operation's GPU work threshold and its\n"
            "        settings are supported there; otherwise run on the worker pool.",
        .members = member_table<parallel::DevicePreference>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this device preference.",
    };
    return spec;
}

EnumSpec& EnumBinding<data::DataRefreshMode>::spec() {
    // Adjacent string literals join into one docstring. get_name_doc opens with the
    // get_name($self) line and a -- line, the form CPython reads as the text signature.
    static EnumSpec spec{
        .name = "DataRefreshMode",
        .doc =
            "When a stale managed data file is refreshed.\n\n"
            "Only the stale case depends on the mode. A missing file is always downloaded before the call\n"
            "returns, and so is a download forced by `force_update`. When automatic updating is switched off\n"
            "by TARVELO_DATA_AUTO_UPDATE, or the file never refreshes on staleness (sun.441, moon.441), no\n"
            "refresh runs under either member. A missing required file is the only case in which the call fails.\n\n"
            "Attributes:\n"
            "    Background: A stale file is refreshed on a detached thread and the call returns at once.\n"
            "    Blocking: A stale file is refreshed before the call returns; a failed refresh keeps the stale copy.",
        .members = member_table<data::DataRefreshMode>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this refresh mode.",
    };
    return spec;
}

}  // namespace tarvelo::py
