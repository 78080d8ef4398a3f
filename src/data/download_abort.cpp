/*
 * Holds the process-wide abort flag: set once, never cleared here, and polled by the claim wait
 * and by the transfer progress callback.
 */
#include "data/download_abort.hpp"

#include <atomic>

namespace tarvelo::data {
namespace {

std::atomic<bool> aborted{false};

}  // namespace

void abort_all_downloads() noexcept { aborted = true; }

bool downloads_aborted() noexcept { return aborted.load(); }

}  // namespace tarvelo::data
