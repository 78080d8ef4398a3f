#include "eop/table_file.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "common/log.hpp"
#include "common/regular_file.hpp"
#include "data/data_files.hpp"
#include "data/download_limits.hpp"

namespace tarvelo::eop::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How long a table loaded with AfterBackOff fetches no file that could not be made present: a
// machine that cannot reach the source (a host that never resolves, a mirror that never answers)
// would otherwise wait for the download at every evaluation of an epoch.
constexpr auto DOWNLOAD_BACK_OFF = std::chrono::minutes(5);

// The key is the file, where it would be and where it would come from, so that another data
// directory or mirror is tried as soon as it is configured.
using FailureKey = std::tuple<std::string, std::string, std::string>;

struct FailedDownloads {
    std::mutex mutex;
    std::map<FailureKey, std::pair<Clock::time_point, EopError>> failures;

    std::optional<EopError> recent(const FailureKey& key) {
        std::lock_guard lock(mutex);
        const auto it = failures.find(key);
        if (it == failures.end() || Clock::now() - it->second.first >= DOWNLOAD_BACK_OFF) return std::nullopt;
        return it->second.second;
    }
    // True the first time the file fails in this process.
    bool remember(const FailureKey& key, const EopError& error) {
        std::lock_guard lock(mutex);
        return failures.insert_or_assign(key, std::pair{Clock::now(), error}).second;
    }
    void forget(const FailureKey& key) {
        std::lock_guard lock(mutex);
        failures.erase(key);
    }
};

FailedDownloads& failed_downloads() {
    static auto* instance = new FailedDownloads;  // never destroyed: tables may load while the process exits
    return *instance;
}

}  // namespace

std::expected<TableText, EopError> read_managed_file(const data::ManagedDataFile& file, RetryAfterFailure retry) {
    const std::string_view name = file.name;
    const auto expected_path = (data::resolve_data_dir() / std::string(name)).string();
    const bool backs_off = retry == RetryAfterFailure::AfterBackOff;
    const FailureKey key{std::string(name), expected_path, backs_off ? data::download_url(file) : std::string()};
    std::error_code absent;
    if (backs_off && !std::filesystem::exists(expected_path, absent))
        if (auto failure = failed_downloads().recent(key)) return std::unexpected(std::move(*failure));
    auto path = data::ensure_managed_file(file);
    if (!path) {
        auto error = EopError::data_file_unavailable(name, expected_path, path.error().message());
        if (backs_off && failed_downloads().remember(key, error))
            TARVELO_WARN("tarvelo::eop",
                         "{} could not be made present at {}; what needs it fails without a new download attempt for "
                         "the next {} minutes: {}",
                         name, expected_path, DOWNLOAD_BACK_OFF.count(), path.error().message());
        return std::unexpected(std::move(error));
    }
    if (backs_off) failed_downloads().forget(key);
    // A copy the download would refuse is not loaded either.
    auto text = files::read_regular_file(path->native(), data::max_data_file_bytes);
    if (!text) return std::unexpected(EopError::data_file_unavailable(name, path->string(), text.error()));
    TARVELO_DEBUG("tarvelo::eop", "loading {} from {}", name, path->string());
    return TableText{std::move(*text), path->string()};
}

void record_loaded(std::string_view name, const std::string& path) { data::record_loaded_copy(name, path); }

}  // namespace tarvelo::eop::detail
