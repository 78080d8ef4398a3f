#pragma once
// The cross-process claim on downloading one managed file: a kernel advisory
// lock (flock) on the hidden ".NAME.lock" file in the data directory. The
// kernel drops the lock when its holder exits or dies, so a claim never
// outlives its process; waiting for a claim is bounded.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace tarvelo::data {

class DownloadClaim {
public:
    // Takes the claim on `name` in `dir`, waiting at most `wait` for another
    // holder. `waited` tells whether someone else held it meanwhile. The error
    // is a reason text.
    [[nodiscard]] static std::expected<DownloadClaim, std::string> acquire(const std::filesystem::path& dir,
                                                                           std::string_view name,
                                                                           std::chrono::milliseconds wait);

    DownloadClaim(DownloadClaim&& other) noexcept;
    DownloadClaim& operator=(DownloadClaim&&) = delete;
    DownloadClaim(const DownloadClaim&) = delete;
    ~DownloadClaim();

    [[nodiscard]] bool waited() const noexcept { return waited_; }

private:
    DownloadClaim(int fd, bool waited) : fd_(fd), waited_(waited) {}
    int fd_;
    bool waited_;
};

// ".NAME.lock" in `dir`.
[[nodiscard]] std::filesystem::path claim_path(const std::filesystem::path& dir, std::string_view name);

}  // namespace tarvelo::data
