/*
 * Parses the TOML configuration into a Config and turns each problem into a warning string rather
 * than a failure. A malformed or unreadable file yields no Config at all, while a wrongly typed
 * key or table is skipped and the rest is kept. TableReader fills the fields of one table, and
 * subtable guards the [gpu] and [association] tables. Config::get reads the file once through a
 * function-local static and logs its warnings once. On later calls that have a configuration, it
 * compares the benchmarked thread count with the worker pool.
 */
#include "config/config.hpp"

#include <atomic>
#include <expected>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "common/environment.hpp"
#include "common/log.hpp"
#include "common/regular_file.hpp"
#include "data/data_dir.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::config {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view target = "tarvelo::config";

// Renders the value through its stream output, so a warning quotes what the file actually held.
std::string shown(const toml::node& node) {
    std::ostringstream out;
    node.visit([&](const auto& value) { out << value; });
    return out.str();
}

// Reads the typed keys of one table, collecting a warning for each wrongly typed key.
class TableReader {
public:
    TableReader(const toml::table& table, std::string prefix, const fs::path& source, std::vector<std::string>& warnings)
        : table_(table), prefix_(std::move(prefix)), source_(source), warnings_(warnings) {}

    void unsigned_key(const char* key, std::optional<std::uint64_t>& out) {
        const toml::node* node = table_.get(key);
        if (!node) return;
        // Only an exact integer is accepted: a float such as 4.0 or a negative integer gets a
        // warning, and the field keeps its previous value.
        if (auto value = node->value_exact<std::int64_t>(); value && *value >= 0) {
            out = static_cast<std::uint64_t>(*value);
            return;
        }
        wrong_type(key, *node, "a non-negative integer");
    }
    void number_key(const char* key, double& out) {
        const toml::node* node = table_.get(key);
        if (!node) return;
        // Integers and floats both count, so `high_range = 5` reads as 5.0; an absent or wrongly
        // typed key leaves the default in place.
        if (node->is_number()) {
            out = *node->value<double>();
            return;
        }
        wrong_type(key, *node, "a number");
    }
    void text_key(const char* key, std::optional<std::string>& out) {
        const toml::node* node = table_.get(key);
        if (!node) return;
        if (auto value = node->value_exact<std::string>()) {
            out = *value;
            return;
        }
        wrong_type(key, *node, "a string");
    }

private:
    void wrong_type(const char* key, const toml::node& node, std::string_view expected) {
        // The prefix makes a nested key read as it appears in the file, e.g. `gpu.xp_work_items`.
        warnings_.push_back(fmt::format("configuration file {}: `{}{}` must be {}, got {}; ignoring it",
                                        source_.string(), prefix_, key, expected, shown(node)));
    }
    // These are references, not owned values: the table, source path and warning list must outlive
    // the reader, as the locals of parse_config do.
    const toml::table& table_;
    std::string prefix_;
    const fs::path& source_;
    std::vector<std::string>& warnings_;
};

// The sub-table `key`; a value of another type is left out with a warning.
const toml::table* subtable(const toml::table& root, const char* key, const fs::path& source,
                            std::vector<std::string>& warnings) {
    const toml::node* node = root.get(key);
    if (!node) return nullptr;
    if (const toml::table* table = node->as_table()) return table;
    warnings.push_back(
        fmt::format("configuration file {}: `{}` must be a table, got {}; ignoring it", source.string(), key, shown(*node)));
    return nullptr;
}

// Settles at most once per process. Without a benchmarked count it is done at once. Otherwise it
// re-checks on each call until a pool exists, and the exchange lets only one racing caller compare
// and warn.
void check_thread_count(const Config& config) {
    static std::atomic<bool> done{false};
    if (done.load(std::memory_order_acquire)) return;
    if (!config.gpu || !config.gpu->benchmarked_thread_count) {
        done.store(true, std::memory_order_release);
        return;
    }
    // When this yields nothing, `done` stays false, so a later call of Config::get checks again.
    const auto workers = parallel::existing_thread_count();
    if (!workers || done.exchange(true)) return;
    if (*workers != *config.gpu->benchmarked_thread_count)
        TARVELO_WARN(target,
                     "the worker pool has {} threads but the GPU thresholds in {} were measured with {}; "
                     "the Auto device choice may not pick the faster device",
                     *workers, config.source.string(), *config.gpu->benchmarked_thread_count);
}

}  // namespace

ConfigReading parse_config(std::string_view text, const fs::path& source) {
    ConfigReading reading;
    toml::table root;
    try {
        // A parse error leaves the reading without a config and with one warning giving the
        // error's line and column.
        root = toml::parse(text, source.string());
    } catch (const toml::parse_error& error) {
        reading.warnings.push_back(
            fmt::format("configuration file {} is malformed (line {}, column {}: {}); using built-in defaults",
                        source.string(), error.source().begin.line, error.source().begin.column, error.description()));
        return reading;
    }
    Config config;
    config.source = source;
    TableReader top(root, "", source, reading.warnings);
    top.unsigned_key("xp_cache_budget_bytes", config.xp_cache_budget_bytes);
    top.unsigned_key("max_thread_count", config.max_thread_count);
    // A [gpu] table that is present creates the thresholds even if every key in it is wrongly
    // typed, which leaves all of their fields empty.
    if (const toml::table* gpu = subtable(root, "gpu", source, reading.warnings)) {
        GPUThresholds& thresholds = config.gpu.emplace();
        TableReader reader(*gpu, "gpu.", source, reading.warnings);
        reader.unsigned_key("sgp4_work_items", thresholds.sgp4_work_items);
        reader.unsigned_key("xp_work_items", thresholds.xp_work_items);
        reader.unsigned_key("integrator_work_items", thresholds.integrator_work_items);
        reader.unsigned_key("benchmarked_thread_count", thresholds.benchmarked_thread_count);
        reader.text_key("adapter_name", thresholds.adapter_name);
    }
    // The tiers start from the AssociationConfig defaults, and only the keys that hold numbers
    // override them.
    if (const toml::table* association = subtable(root, "association", source, reading.warnings)) {
        AssociationConfig& tiers = config.association.emplace();
        TableReader reader(*association, "association.", source, reading.warnings);
        reader.number_key("high_range", tiers.high_range);
        reader.number_key("medium_range", tiers.medium_range);
        reader.number_key("low_range", tiers.low_range);
        reader.number_key("high_range_rate", tiers.high_range_rate);
        reader.number_key("medium_range_rate", tiers.medium_range_rate);
        reader.number_key("low_range_rate", tiers.low_range_rate);
        reader.number_key("high_angle_rate", tiers.high_angle_rate);
        reader.number_key("medium_angle_rate", tiers.medium_angle_rate);
        reader.number_key("low_angle_rate", tiers.low_angle_rate);
        reader.number_key("high_fdoa", tiers.high_fdoa);
        reader.number_key("medium_fdoa", tiers.medium_fdoa);
        reader.number_key("low_fdoa", tiers.low_fdoa);
    }
    reading.config = std::move(config);
    return reading;
}

ConfigReading read_config_file(const fs::path& path) {
    std::error_code ec;
    // A failing existence check sets `ec`, returns false and so counts as a missing file.
    if (!fs::exists(path, ec))
        return {std::nullopt, {fmt::format("no configuration file at {}; using built-in defaults", path.string())}};
    // A configuration file is a few kB; 1 MiB is far beyond any real one.
    constexpr std::uintmax_t max_bytes = std::uintmax_t{1} << 20;
    // The error text returned by the reader becomes the warning, and the file is read only up to
    // max_bytes.
    auto text = files::read_regular_file(path.native(), max_bytes);
    if (!text)
        return {std::nullopt, {fmt::format("cannot read the configuration file {}: {}; using built-in defaults",
                                           path.string(), text.error())}};
    return parse_config(*text, path);
}

fs::path config_path() {
    // An empty TARVELO_CONFIGS is treated as unset.
    if (auto path = env::get("TARVELO_CONFIGS"); path && !path->empty()) return *path;
    return data::resolve_data_dir() / "configs.toml";
}

const Config* Config::get() {
    // Read without logging while the once-guard is held (a log record may need
    // the interpreter lock that a waiting caller holds); report afterwards.
    static const ConfigReading reading = read_config_file(config_path());
    // The static's initialisation fixes the reading for every caller, but only the first caller to
    // reach this point logs its warnings.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        for (const std::string& warning : reading.warnings) TARVELO_WARN(target, "{}", warning);
    // The pointer refers into a static, so it stays valid for the rest of the process.
    const Config* config = reading.config ? &*reading.config : nullptr;
    if (config) check_thread_count(*config);
    return config;
}

AssociationConfig association_tiers() {
    const Config* config = Config::get();
    // Returns a copy, so callers may change it freely.
    return config && config->association ? *config->association : AssociationConfig{};
}

}  // namespace tarvelo::config
