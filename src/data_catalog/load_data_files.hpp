#pragma once
// Making every managed file present and current, then loading the tables.
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "data/data_file_error.hpp"
#include "data/data_refresh_mode.hpp"

namespace tarvelo::data {

// The steps that load the data into memory once the files are in place; each
// returns the failure's display text. An empty step is skipped.
struct PreloadSteps {
    std::function<std::expected<void, std::string>()> eop;        // the Earth-orientation tables
    std::function<std::expected<void, std::string>()> ephemeris;  // the Sun, then the Moon
};

// The process's preload steps: the Earth-orientation tables and the Sun and Moon ephemerides.
[[nodiscard]] PreloadSteps standard_preload_steps();

// Runs ensure_managed_file for every required file, and for the optional ones
// when forced or (under Blocking) already present, each on its own thread;
// reports the first required failure in table order and logs optional ones;
// then runs both preload steps on two threads. Fails with the first failure.
[[nodiscard]] std::expected<void, DataFileError> load_data_files(bool force_update, DataRefreshMode mode,
                                                                 const PreloadSteps& steps = standard_preload_steps());

// An elapsed time as "1.5s", "12.25ms", "3µs" or "800ns".
[[nodiscard]] std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace tarvelo::data
