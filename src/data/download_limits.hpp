#pragma once
// Time and size limits of downloads and of the wait for another process's download.
#include <chrono>
#include <cstddef>

namespace tarvelo::data {

// The largest managed file accepted, from a download or on disk. The largest
// are Horizons tables of some tens of MB; the IERS and space-weather tables
// are a few MB.
inline constexpr std::size_t max_data_file_bytes = std::size_t{256} << 20;

struct DownloadLimits {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    // A transfer slower than low_speed_bytes_per_second for low_speed_time is abandoned.
    std::chrono::seconds low_speed_time{60};
    long low_speed_bytes_per_second = 1;
    // The whole transfer, however steadily it trickles. Below claim_wait, so that
    // a process waiting for another's download outlives the holder's worst case.
    std::chrono::milliseconds transfer_deadline{std::chrono::minutes(10)};
    // The largest body kept, counted after content decoding.
    std::size_t max_body_bytes = max_data_file_bytes;
    // The longest wait for the download claim another process holds.
    std::chrono::milliseconds claim_wait{std::chrono::minutes(15)};
};

[[nodiscard]] DownloadLimits download_limits();

// Replaces the limits for later downloads (the tests use short ones).
void set_download_limits(const DownloadLimits& limits);

}  // namespace tarvelo::data
