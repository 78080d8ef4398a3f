#pragma once
// The configuration file configs.toml: GPU work thresholds, association tiers
// and a few process settings. Read once per process on first use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::config {

// The [gpu] table: work sizes at or above which the Auto device choice takes
// the GPU, and what they were measured on. A missing key leaves its consumer's default.
struct GPUThresholds {
    std::optional<std::uint64_t> sgp4_work_items;
    std::optional<std::uint64_t> xp_work_items;
    std::optional<std::uint64_t> integrator_work_items;
    std::optional<std::uint64_t> benchmarked_thread_count;
    std::optional<std::string> adapter_name;
};

// The [association] table: high, medium and low tiers of range (km), range
// rate (km/s), angle rate (rad/s) and FDOA (Hz). Missing keys keep these values.
struct AssociationConfig {
    double high_range = 5.0;
    double medium_range = 50.0;
    double low_range = 500.0;
    double high_range_rate = 1e-4;
    double medium_range_rate = 1e-3;
    double low_range_rate = 1e-2;
    double high_angle_rate = 1e-8;
    double medium_angle_rate = 1e-7;
    double low_angle_rate = 1e-6;
    double high_fdoa = 0.5;
    double medium_fdoa = 5.0;
    double low_fdoa = 50.0;
};

struct Config {
    std::filesystem::path source;  // the file it was read from
    std::optional<GPUThresholds> gpu;
    std::optional<AssociationConfig> association;
    std::optional<std::uint64_t> xp_cache_budget_bytes;
    std::optional<std::uint64_t> max_thread_count;

    // The process-wide configuration, read on the first call and kept; nullptr
    // when no usable file was found (logged once). Never fails and never creates
    // the worker pool; once the pool exists, a pool size different from
    // gpu.benchmarked_thread_count is logged once.
    [[nodiscard]] static const Config* get();
};

// The association tiers of the process configuration, or the built-in ones.
[[nodiscard]] AssociationConfig association_tiers();

// The configuration file: TARVELO_CONFIGS when set and not empty, else configs.toml in the data directory.
[[nodiscard]] std::filesystem::path config_path();

// The outcome of reading a configuration file: the configuration (nothing when
// the file is missing, unreadable or malformed) and one warning per problem,
// each naming the file. A wrongly typed key is left out with a warning.
struct ConfigReading {
    std::optional<Config> config;
    std::vector<std::string> warnings;
};

[[nodiscard]] ConfigReading read_config_file(const std::filesystem::path& path);

// The same for the text of a file named `source`.
[[nodiscard]] ConfigReading parse_config(std::string_view text, const std::filesystem::path& source);

}  // namespace tarvelo::config
