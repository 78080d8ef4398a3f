#pragma once
// Test support: a scoped environment, a per-test data directory and a capture
// of the log records.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.hpp"
#include "common/log.hpp"

namespace tarvelo::testing {

// Sets or removes variables for the lifetime of the object, then restores them.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) (void)env::set(name, *value);
            else env::unset(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    ScopedEnv& set(const std::string& name, const std::string& value) {
        remember(name);
        (void)env::set(name, value);
        return *this;
    }
    ScopedEnv& unset(const std::string& name) {
        remember(name);
        env::unset(name);
        return *this;
    }

private:
    void remember(const std::string& name) {
        if (!saved_.contains(name)) saved_[name] = env::get(name);
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The log records of the process from the first capture on (the sink is installed once).
class LogCapture {
public:
    LogCapture();  // clears earlier records and enables debug records
    [[nodiscard]] std::vector<std::string> messages(log::Level level) const;
    [[nodiscard]] bool contains(log::Level level, const std::string& part) const;
};

// Writes `text` to `path`.
void write_text(const std::filesystem::path& path, const std::string& text);
[[nodiscard]] std::string read_text(const std::filesystem::path& path);

// Sets the modification time of `path` to `age` in the past.
void make_older(const std::filesystem::path& path, std::chrono::seconds age);

}  // namespace tarvelo::testing
