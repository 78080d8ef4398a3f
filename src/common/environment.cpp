/*
 * Wraps getenv, setenv and unsetenv so that each call holds environment_mutex. Names and values
 * are first copied into owned strings to get null-terminated text.
 */
#include "common/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tarvelo::env {
namespace {
std::mutex environment_mutex;
}  // namespace

std::optional<std::string> get(std::string_view name) {
    const std::string key(name);
    std::lock_guard lock(environment_mutex);
    // The value is copied while the lock is held, since a later write may invalidate the pointer
    // getenv returns.
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    return std::nullopt;
}

std::expected<void, std::string> set(std::string_view name, std::string_view value) {
    const std::string key(name);
    const std::string text(value);
    std::lock_guard lock(environment_mutex);
    if (::setenv(key.c_str(), text.c_str(), 1) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

void unset(std::string_view name) {
    const std::string key(name);
    std::lock_guard lock(environment_mutex);
    ::unsetenv(key.c_str());
}

}  // namespace tarvelo::env
