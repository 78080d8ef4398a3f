/*
 * Loads the wgpu-native shared library at most once per process and resolves the entry points
 * listed by TARVELO_WGPU_FUNCTIONS into a WgpuApi. Both public calls first run locate, which asks
 * the installed locator for a folder and caches the answer. They then run loaded, whose static
 * initialiser picks the path, with the environment variable taking precedence, dlopens it,
 * resolves every symbol and checks the reported version. One mutex guards the locator state, and
 * the load outcome, either the API or the reason for its absence, stays fixed after the first
 * call.
 */
#include "gpu/wgpu_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "common/log.hpp"

namespace tarvelo::gpu {
namespace {

constexpr const char* library_log_target = "tarvelo::gpu";

std::mutex locator_mutex;
std::function<std::optional<std::string>()> library_locator;
// This flips to true once and never back, so a locator installed after the first GPU call is never
// asked.
bool located = false;
std::optional<std::string> located_folder;

struct Loaded {
    WgpuApi api;
    bool ok = false;
    std::string reason;
};

// Asks the locator once, outside every once-initialisation and without holding a
// lock: it may wait for the Python interpreter lock, which a thread blocked on such
// an initialisation could hold. Concurrent first callers may both ask; the first
// answer is kept.
void locate() {
    std::function<std::optional<std::string>()> locator;
    {
        std::lock_guard lock(locator_mutex);
        if (located) return;
        locator = library_locator;
    }
    // The locator is called with no lock held. When no locator is installed the result is nullopt,
    // and that nullopt is cached like any other answer.
    auto folder = locator ? locator() : std::nullopt;
    std::lock_guard lock(locator_mutex);
    if (!located) {
        located = true;
        located_folder = std::move(folder);
    }
}

std::optional<std::string> library_path() {
    // The variable names the whole file path, not a folder, and it takes precedence over the
    // located folder. Its existence is not checked here, so a wrong path fails in dlopen with
    // dlerror's text.
    if (const char* explicit_path = std::getenv("TARVELO_WGPU_LIBRARY")) return std::string(explicit_path);
    std::lock_guard lock(locator_mutex);
    if (!located_folder) return std::nullopt;
    return (std::filesystem::path(*located_folder) / wgpu_library_name).string();
}

Loaded load() {
    Loaded out;
    const auto path = library_path();
    if (!path) {
        out.reason = "wgpu-native not found (set TARVELO_WGPU_LIBRARY or install the `gpu` extra)";
        return out;
    }
    // Never unloaded: the process-wide device lives until exit.
    void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        out.reason = fmt::format("cannot load {}: {}", *path, error ? error : "unknown error");
        return out;
    }
// The macro expands once per listed function. The first missing symbol returns with ok still
// false, so wgpu_api yields nullptr.
#define TARVELO_WGPU_RESOLVE(name)                                                                     \
    out.api.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                          \
    if (out.api.name == nullptr) {                                                                     \
        out.reason = fmt::format("{} lacks {}", *path, #name);                                         \
        return out;                                                                                    \
    }
    TARVELO_WGPU_FUNCTIONS(TARVELO_WGPU_RESOLVE)
#undef TARVELO_WGPU_RESOLVE
    const std::uint32_t version = out.api.wgpuGetVersion();
    // The version must match exactly; any other build of the library is refused, whether it is
    // newer or older.
    if (version != expected_wgpu_version) {
        out.reason = fmt::format("{} is wgpu-native 0x{:08x}, expected 0x{:08x}", *path, version,
                                 expected_wgpu_version);
        return out;
    }
    out.ok = true;
    return out;
}

const Loaded& loaded() {
    // The static initialiser runs load and its single log line exactly once, even with concurrent
    // first callers.
    static const Loaded value = [] {
        Loaded l = load();
        if (!l.ok) TARVELO_INFO(library_log_target, "GPU unavailable: {}", l.reason);
        return l;
    }();
    return value;
}

}  // namespace

void set_wgpu_library_locator(std::function<std::optional<std::string>()> locator) {
    std::lock_guard lock(locator_mutex);
    library_locator = std::move(locator);
}

const WgpuApi* wgpu_api() {
    locate();
    const Loaded& l = loaded();
    // On failure callers get nullptr, and the reason stays available from wgpu_unavailable_reason.
    // On success that reason is empty.
    return l.ok ? &l.api : nullptr;
}

const std::string& wgpu_unavailable_reason() {
    locate();
    return loaded().reason;
}

}  // namespace tarvelo::gpu
