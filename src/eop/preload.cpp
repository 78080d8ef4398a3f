/*
 * Loads the four process-wide tables at the same time, then reports failures. Each loader writes
 * only its own slot of `failures`, so the threads share no other state. Leaving the inner block
 * destroys the jthreads, which joins them, before any slot is read.
 */
#include "eop/preload.hpp"

#include <array>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "eop/finals.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/space_weather.hpp"

namespace tarvelo::eop {
namespace {

// Keeps only a loader's error and drops the loaded value here.
template <typename Loader>
std::optional<EopError> failure_of(Loader load) {
    auto result = load();
    if (result) return std::nullopt;
    return std::move(result.error());
}

}  // namespace

std::expected<void, EopError> preload_eop_tables() {
    // Slot k receives the outcome of loads[k], so the scan below reports in loader order.
    std::array<std::optional<EopError>, 4> failures;
    const std::array<std::function<void()>, 4> loads{
        [&] { failures[0] = failure_of(Finals1980::get_or_load); },
        [&] { failures[1] = failure_of(Finals2000::get_or_load); },
        [&] { failures[2] = failure_of(LeapSeconds::get_or_load); },
        [&] { failures[3] = failure_of(SpaceWeather::get_or_load); },
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(loads.size());
        for (const auto& load : loads) {
            // If a thread cannot be started, its load still runs, here on the calling thread, so
            // every table is attempted.
            try {
                threads.emplace_back(load);
            } catch (const std::system_error&) {
                load();  // no thread to spare (an address-space limit, say): loaded here instead
            }
        }
    }  // the threads join here
    for (auto& failure : failures)
        if (failure) return std::unexpected(std::move(*failure));
    return {};
}

}  // namespace tarvelo::eop
