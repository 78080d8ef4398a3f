#include "data/data_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "data/download.hpp"
#include "data/download_abort.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view target = "tarvelo::data";

// A refresh thread and the process that started it: a thread inherited through
// fork() does not exist in the child, which must never join it.
struct RefreshThread {
    std::thread thread;
    ::pid_t process = ::getpid();
};

// Process-lifetime registries. They are never destroyed, because a background
// refresh may still touch them while the process exits.
struct Registries {
    std::mutex mutex;
    std::map<std::string, RefreshThread> refreshing;  // background refreshes in flight, by path
    std::vector<RefreshThread> finished;              // refreshes that have returned, still to be joined
    bool exiting = false;                             // no refresh starts once the process exits
    std::map<std::string, FileStamp, std::less<>> loaded;  // loaded-copy stamps, by file name
};
Registries& registries() {
    static auto* instance = new Registries;
    return *instance;
}

// Moves out of `threads` those this process started; the others stay, never destroyed.
std::vector<RefreshThread> take_own(std::vector<RefreshThread>& threads) {
    std::vector<RefreshThread> own;
    std::erase_if(threads, [&](RefreshThread& refresh) {
        if (refresh.process != ::getpid()) return false;
        own.push_back(std::move(refresh));
        return true;
    });
    return own;
}

// Runs at exit before OpenSSL's own at-exit cleanup (registered earlier, by
// libcurl's initialisation): a refresh thread still exiting would otherwise run
// OpenSSL's thread-local destructors against state that cleanup frees at the
// same moment. Downloads are aborted, so the join waits about a second at most.
void join_background_refreshes() {
    abort_all_downloads();
    std::vector<RefreshThread> threads;
    {
        std::lock_guard lock(registries().mutex);
        registries().exiting = true;
        for (auto& [key, refresh] : registries().refreshing) registries().finished.push_back(std::move(refresh));
        registries().refreshing.clear();
        threads = take_own(registries().finished);
    }
    for (auto& refresh : threads) refresh.thread.join();
}

// Refreshes `entry` on a thread of its own unless a refresh of the same file is in flight.
void start_background_refresh(std::shared_ptr<HttpClientCell> cell, const ManagedDataFile& entry, fs::path dir) {
    try {
        (void)cell->client();  // initialises libcurl, hence OpenSSL, before the exit hook below is registered
    } catch (const std::exception& e) {
        TARVELO_WARN(target, "cannot start the background refresh of {}: {}", entry.name, e.what());
        return;
    }
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] { std::atexit(join_background_refreshes); });

    const std::string key = (dir / std::string(entry.name)).string();
    auto finish = [key] {
        std::lock_guard lock(registries().mutex);
        if (auto it = registries().refreshing.find(key); it != registries().refreshing.end()) {
            registries().finished.push_back(std::move(it->second));
            registries().refreshing.erase(it);
        }
    };
    std::vector<RefreshThread> joinable;
    std::unique_lock lock(registries().mutex);
    if (registries().exiting || registries().refreshing.contains(key)) return;
    // Started under the lock, so that `finish` finds the thread registered.
    const auto slot = registries().refreshing.try_emplace(key).first;
    joinable = take_own(registries().finished);
    try {
        slot->second.thread = std::thread([cell = std::move(cell), &entry, dir = std::move(dir), finish] {
            try {
                if (auto done = download_managed_file(*cell, entry, dir); !done)
                    TARVELO_WARN(target, "background refresh of {} failed; keeping the stale copy: {}", entry.name,
                                 done.error().message());
            } catch (const std::exception& e) {
                TARVELO_WARN(target, "background refresh of {} failed; keeping the stale copy: {}", entry.name, e.what());
            }
            finish();
        });
        lock.unlock();
    } catch (const std::system_error& e) {
        registries().refreshing.erase(slot);
        lock.unlock();
        TARVELO_WARN(target, "cannot start the background refresh of {}: {}", entry.name, e.what());
    }
    for (auto& refresh : joinable) refresh.thread.join();  // they have returned: this waits only for their exit
}

}  // namespace

std::expected<fs::path, DataFileError> ensure_managed_file(const std::shared_ptr<HttpClientCell>& cell,
                                                           const ManagedDataFile& entry, bool force_update,
                                                           bool auto_update, DataRefreshMode mode) {
    auto dir = create_data_dir();
    if (!dir) return std::unexpected(dir.error());
    fs::path path = *dir / std::string(entry.name);
    const auto age = copy_age(entry, *dir);
    if (!age) {
        if (auto done = download_managed_file(*cell, entry, *dir); !done) return std::unexpected(done.error());
        return path;
    }
    if (force_update) {
        if (auto done = download_managed_file(*cell, entry, *dir); !done)
            TARVELO_WARN(target, "forced refresh of {} failed; keeping the existing copy: {}", entry.name,
                         done.error().message());
        return path;
    }
    if (auto_update && entry.refresh_on_stale && *age > entry.max_age) {
        if (mode == DataRefreshMode::Blocking) {
            if (auto done = download_managed_file(*cell, entry, *dir); !done)
                TARVELO_WARN(target, "blocking refresh of {} failed; keeping the stale copy: {}", entry.name,
                             done.error().message());
        } else {
            start_background_refresh(cell, entry, *dir);
        }
    }
    return path;
}

std::expected<fs::path, DataFileError> ensure_managed_file(const ManagedDataFile& entry, bool force_update,
                                                           DataRefreshMode mode) {
    return ensure_managed_file(std::make_shared<HttpClientCell>(), entry, force_update, data_auto_update_enabled(),
                               mode);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    struct ::stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

void record_loaded_copy(std::string_view name, const fs::path& path) {
    const auto stamp = file_stamp(path);
    std::lock_guard lock(registries().mutex);
    auto& loaded = registries().loaded;
    if (stamp) loaded.insert_or_assign(std::string(name), *stamp);
    else if (auto it = loaded.find(name); it != loaded.end()) loaded.erase(it);
}

std::optional<FileStamp> loaded_copy_stamp(std::string_view name) {
    std::lock_guard lock(registries().mutex);
    const auto& loaded = registries().loaded;
    if (auto it = loaded.find(name); it != loaded.end()) return it->second;
    return std::nullopt;
}

}  // namespace tarvelo::data
