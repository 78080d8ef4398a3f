#include "eop/preload.hpp"

#include <array>
#include <optional>
#include <thread>

#include "eop/finals.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/space_weather.hpp"

namespace tarvelo::eop {
namespace {

template <typename Loader>
std::optional<EopError> failure_of(Loader load) {
    auto result = load();
    if (result) return std::nullopt;
    return std::move(result.error());
}

}  // namespace

std::expected<void, EopError> preload_eop_tables() {
    std::array<std::optional<EopError>, 4> failures;
    {
        std::array<std::jthread, 4> threads{
            std::jthread([&] { failures[0] = failure_of(Finals1980::get_or_load); }),
            std::jthread([&] { failures[1] = failure_of(Finals2000::get_or_load); }),
            std::jthread([&] { failures[2] = failure_of(LeapSeconds::get_or_load); }),
            std::jthread([&] { failures[3] = failure_of(SpaceWeather::get_or_load); }),
        };
    }  // the threads join here
    for (auto& failure : failures)
        if (failure) return std::unexpected(std::move(*failure));
    return {};
}

}  // namespace tarvelo::eop
