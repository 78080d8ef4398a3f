/*
 * Brings every qualifying managed file up to date in parallel, then loads the tables in parallel.
 * load_data_files starts one thread per qualifying file, each calling ensure_managed_file with a
 * shared HTTP client cell, and joins them in table order. Only when no required file failed does
 * it run the two preload steps, each on its own thread. Exceptions in any thread are caught and
 * become failures, except thread-cancellation unwinding, which is rethrown. format_elapsed renders
 * the total time for the final log line.
 */
#include "data_catalog/load_data_files.hpp"

#include <cxxabi.h>

#include <deque>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "common/log.hpp"
#include "data/data_files.hpp"
#include "data_catalog/managed_file_catalog.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view load_log_target = "tarvelo::data";
using FileResult = std::expected<fs::path, DataFileError>;

// Required and forced files always qualify; an optional file qualifies only when it is refreshed
// on staleness, the mode is Blocking and it already exists. An error while checking existence
// counts as absent.
bool qualifies(const ManagedDataFile& entry, bool force_update, DataRefreshMode mode, const fs::path& dir) {
    if (entry.required || force_update) return true;
    std::error_code ec;
    return entry.refresh_on_stale && mode == DataRefreshMode::Blocking &&
           fs::exists(dir / std::string(entry.name), ec);
}

// Runs a preload step, turning an exception into the "panicked" text.
std::expected<void, std::string> run_step(const std::function<std::expected<void, std::string>()>& step) {
    // An empty step counts as success, so a PreloadSteps left partly unset still loads.
    if (!step) return {};
    try {
        return step();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind
    } catch (...) {
        return std::unexpected(std::string("preload thread panicked"));
    }
}

// Pads `rest` to `digits` places and drops trailing zeros, leaving the bare integer when `rest` is
// zero. Example: 1, 500000000, 9 gives "500000000", trimmed to "5", so "1.5s".
std::string fraction(std::int64_t integer, std::int64_t rest, int digits, std::string_view unit) {
    std::string text = std::to_string(integer);
    if (rest != 0) {
        std::string decimals = fmt::format("{:0{}}", rest, digits);
        decimals.erase(decimals.find_last_not_of('0') + 1);
        text += "." + decimals;
    }
    return text + std::string(unit);
}

}  // namespace

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    // Negative durations are clamped to zero, giving "0ns". Example: 12250000 ns takes the
    // millisecond branch as 12 and 250000, printed "12.25ms".
    const std::int64_t ns = std::max<std::int64_t>(elapsed.count(), 0);
    if (ns >= 1'000'000'000) return fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000) return fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000) return fraction(ns / 1'000, ns % 1'000, 3, "µs");
    return fraction(ns, 0, 0, "ns");
}

std::expected<void, DataFileError> load_data_files(bool force_update, DataRefreshMode mode,
                                                   const PreloadSteps& steps) {
    const auto start = std::chrono::steady_clock::now();
    TARVELO_INFO(load_log_target, "loading data files (force_update={}, refresh_mode={}, dir={})", force_update,
                 to_string(mode), resolve_data_dir().string());
    const bool auto_update = data_auto_update_enabled();
    const fs::path dir = resolve_data_dir();
    const auto cell = std::make_shared<HttpClientCell>();

    struct Job {
        const ManagedDataFile* entry;
        std::optional<FileResult> result;  // empty: the thread ended by an exception
        std::jthread thread;
    };
    // A deque keeps references to earlier elements valid across emplace_back, which each running
    // thread relies on because it writes through its captured &job.
    std::deque<Job> jobs;  // stable addresses: each thread writes into its own job
    for (const ManagedDataFile& entry : managed_data_files) {
        if (!qualifies(entry, force_update, mode, dir)) continue;
        Job& job = jobs.emplace_back(Job{&entry, std::nullopt, {}});
        job.thread = std::jthread([&job, &cell, force_update, auto_update, mode] {
            try {
                job.result = ensure_managed_file(cell, *job.entry, force_update, auto_update, mode);
            } catch (abi::__forced_unwind&) {
                throw;  // thread cancellation must unwind
            } catch (...) {
                // Marks the job as ended by an exception; the join loop reads an empty result this
                // way.
                job.result.reset();
            }
        });
    }

    std::optional<DataFileError> first_failure;
    // Every thread is joined before any failure is returned. A thread that threw fails the load
    // even for an optional file, and only the first failure in table order is kept.
    for (Job& job : jobs) {
        job.thread.join();
        if (!job.result) {
            if (!first_failure) first_failure = DataFileError::io("download thread panicked");
        } else if (!*job.result) {
            if (job.entry->required) {
                if (!first_failure) first_failure = job.result->error();
            } else {
                TARVELO_WARN(load_log_target, "optional download failed: {}: {}", job.entry->name, job.result->error().message());
            }
        }
    }
    if (first_failure) return std::unexpected(*first_failure);

    std::expected<void, std::string> eop_result, ephemeris_result;
    {
        std::jthread eop([&] { eop_result = run_step(steps.eop); });
        std::jthread ephemeris([&] { ephemeris_result = run_step(steps.ephemeris); });
    }
    if (!eop_result) return std::unexpected(DataFileError::preload("eop", eop_result.error()));
    if (!ephemeris_result) return std::unexpected(DataFileError::preload("ephemeris", ephemeris_result.error()));

    TARVELO_INFO(load_log_target, "data files ready in {}", format_elapsed(std::chrono::steady_clock::now() - start));
    return {};
}

}  // namespace tarvelo::data
