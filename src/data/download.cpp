/*
 * Fetches one managed data file and installs it in the data directory, with the HTTP cache state
 * written beside it. download_managed_file first takes the cross-process DownloadClaim. It then
 * reads the cache state to build a conditional request and sends a GET through the shared
 * HttpClient. A 304 answer only renews the state. Any other answer is validated and checked
 * against the existing copy, then the file and its state are replaced atomically, the file first.
 * Texts that come from a server pass through log_safe before they reach an error or a log line.
 */
#include "data/download.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"
#include "common/log.hpp"
#include "data/download_limits.hpp"
#include "data/download_lock/download_claim.hpp"
#include "data/http_cache/cache_state.hpp"
#include "data/validation.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
constexpr std::string_view download_log_target = "tarvelo::data";

// Converts the file-clock modification time to system_clock. Nothing is returned when the file
// cannot be examined, including when it does not exist.
std::optional<Clock::time_point> written_at(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return std::chrono::time_point_cast<Clock::duration>(std::chrono::file_clock::to_sys(time));
}

// When the copy was last written or confirmed by the service at `url`.
std::optional<Clock::time_point> confirmed_at(const ManagedDataFile& entry, const fs::path& dir) {
    // A missing copy gives nothing even if a cache state exists. Otherwise the later of the
    // modification time and checked_at is taken, because a 304 rewrites only the state and not the
    // file.
    auto written = written_at(dir / std::string(entry.name));
    if (!written) return std::nullopt;
    if (const auto state = read_cache_state(cache_state_path(dir, entry.name)))
        return std::max(*written, state->checked_at);
    return written;
}

// A reason text built from what a server sent (a table reader's complaint
// quoting the body, a transfer error) as it may enter a log line: control
// characters shown as '?', cut after `max_bytes` at a character boundary.
std::string log_safe(std::string_view text) {
    constexpr std::size_t max_bytes = 300;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Once 300 bytes are out, the text is cut only at a byte that does not continue a UTF-8
        // sequence (10xxxxxx). A character that straddles the limit is therefore finished, and the
        // result can pass 300 bytes by up to three bytes before "...".
        if (out.size() >= max_bytes && (c & 0xC0) != 0x80) return out + "...";
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    return out;
}

// Warns once per server reached over plain HTTP: nothing authenticates what it sends.
void warn_if_plain_http(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return;
    const std::string_view rest = url.substr(scheme.size());
    const std::string server(rest.substr(0, rest.find('/')));
    // The set is shared by every thread and guarded by the mutex. It grows by one entry per
    // distinct server.
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        std::lock_guard lock(mutex);
        // A false second member means the server was already in the set, so no new warning is
        // logged.
        if (!warned.insert(server).second) return;
    }
    TARVELO_WARN(download_log_target, "data files are downloaded from {} over plain http://, without encryption or authentication; "
                         "use an https:// mirror where one exists", log_safe(server));
}

// A failed save is only logged, since the data file itself is already in place. Without a readable
// state, the next download lacks validators and becomes a full one.
void save_state(const fs::path& path, const CacheState& state) {
    if (auto saved = write_cache_state(path, state); !saved)
        TARVELO_WARN(download_log_target, "cannot save the download state {}: {}", path.string(), saved.error().message());
}

}  // namespace

// Unlike confirmed_at, this uses only the modification time, so a 304 renewal does not make the
// copy look younger.
std::optional<Clock::duration> copy_age(const ManagedDataFile& entry, const fs::path& dir) {
    const auto at = written_at(dir / std::string(entry.name));
    if (!at) return std::nullopt;
    return Clock::now() - *at;
}

std::expected<void, DataFileError> download_managed_file(HttpClientCell& cell, const ManagedDataFile& entry,
                                                         const fs::path& dir) {
    const std::string name(entry.name);
    const fs::path path = dir / name;
    const std::string url = download_url(entry);
    // Whole seconds: the cache state keeps the confirmation time to the second.
    const auto started = std::chrono::floor<std::chrono::seconds>(Clock::now());

    auto claim = DownloadClaim::acquire(dir, name, download_limits().claim_wait);
    using Failure = DataFileError::DownloadFailure;
    // Every reason passes through log_safe, because it may quote what the server sent.
    const auto failed = [&](std::string_view reason, Failure failure) {
        return std::unexpected(DataFileError::download(name, url, log_safe(reason), failure, entry.url_env));
    };
    if (!claim) return failed(claim.error(), Failure::Claim);
    // Both sides are in whole seconds, so a confirmation in the same second as our start counts.
    // For example, a start at 10:00:05.7 floors to 10:00:05, which matches a checked_at of
    // 10:00:05.
    if (claim->waited()) {
        // Another process held the claim; it may have done this work already.
        if (const auto at = confirmed_at(entry, dir); at && *at >= started) return {};
    }

    const fs::path state_path = cache_state_path(dir, name);
    const auto state = read_cache_state(state_path);
    std::error_code ec;
    const bool present = fs::exists(path, ec);
    ConditionalRequest conditional;
    // Validators are sent only for a present copy whose state names the same URL. After a change
    // of mirror or override, the download is unconditional.
    if (present && state && state->url == url) conditional = {state->etag, state->last_modified};

    warn_if_plain_http(url);
    TARVELO_DEBUG(download_log_target, "fetching {} from {}", name, url);
    auto response = cell.client().get(url, conditional);
    if (!response)
        return failed(response.error().reason, response.error().answered ? Failure::BadAnswer : Failure::NoAnswer);

    // A 304 counts only when validators were sent. A 304 to an unconditional request falls through
    // to validate_download as any other status.
    if (response->status == 304 && (conditional.etag || conditional.last_modified)) {
        // The copy may have disappeared since the earlier check; a renewed state for a missing
        // file would be wrong.
        if (!fs::exists(path, ec))
            return std::unexpected(DataFileError::required_missing(name, path.string()));
        // state is engaged here, because conditional is filled only when a state was read.
        CacheState renewed = *state;
        renewed.checked_at = Clock::now();
        save_state(state_path, renewed);
        TARVELO_DEBUG(download_log_target, "{} is current", name);
        return {};
    }
    const auto valid = validate_download(entry, response->status, response->body);
    if (!valid) return failed(valid.error(), Failure::BadAnswer);
    // The regression check runs only when validation yields a value. It compares that value with
    // the copy at `path` and may refuse the download with a reason.
    if (*valid)
        if (const auto refused = regression(entry, path, **valid)) return failed(*refused, Failure::BadAnswer);
    // The file is replaced before its state, so a crash between the two leaves a new file with old
    // or missing validators. That only costs a full download later.
    if (auto written = atomic_file::write_file_atomically(path, response->body); !written)
        return std::unexpected(DataFileError::io(written.error().message()));
    save_state(state_path, CacheState{url, response->etag, response->last_modified, Clock::now()});
    TARVELO_INFO(download_log_target, "downloaded {} from {} ({} bytes)", name, url, response->body.size());
    return {};
}

}  // namespace tarvelo::data
