#include "data/data_files.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/log.hpp"
#include "data/download.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view target = "tarvelo::data";

// Process-lifetime registries. They are never destroyed, because a detached
// background refresh may still touch them while the process exits.
struct Registries {
    std::mutex mutex;
    std::set<std::string> refreshing;                  // background refreshes in flight, by path
    std::map<std::string, FileStamp, std::less<>> loaded;  // loaded-copy stamps, by file name
};
Registries& registries() {
    static auto* instance = new Registries;
    return *instance;
}

// Refreshes `entry` on a detached thread unless a refresh of the same file is in flight.
void start_background_refresh(std::shared_ptr<HttpClientCell> cell, const ManagedDataFile& entry, fs::path dir) {
    const std::string key = (dir / std::string(entry.name)).string();
    {
        std::lock_guard lock(registries().mutex);
        if (!registries().refreshing.insert(key).second) return;
    }
    auto finish = [key] {
        std::lock_guard lock(registries().mutex);
        registries().refreshing.erase(key);
    };
    try {
        std::thread([cell = std::move(cell), &entry, dir = std::move(dir), finish] {
            try {
                if (auto done = download_managed_file(*cell, entry, dir); !done)
                    TARVELO_WARN(target, "background refresh of {} failed; keeping the stale copy: {}", entry.name,
                                 done.error().message());
            } catch (const std::exception& e) {
                TARVELO_WARN(target, "background refresh of {} failed; keeping the stale copy: {}", entry.name, e.what());
            }
            finish();
        }).detach();
    } catch (const std::system_error& e) {
        finish();
        TARVELO_WARN(target, "cannot start the background refresh of {}: {}", entry.name, e.what());
    }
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
