/*
 * Keeps the current DownloadLimits behind a mutex and hands out copies, so a replacement affects
 * only calls that read the limits afterwards.
 */
#include "data/download_limits.hpp"

#include <mutex>

namespace tarvelo::data {
namespace {
std::mutex limits_mutex;
DownloadLimits current_limits;
}  // namespace

DownloadLimits download_limits() {
    std::lock_guard lock(limits_mutex);
    return current_limits;
}

void set_download_limits(const DownloadLimits& limits) {
    std::lock_guard lock(limits_mutex);
    current_limits = limits;
}

}  // namespace tarvelo::data
