#pragma once
// Process-wide logging. Every record has a level and a target written as
// "tarvelo::<module path>"; the Python layer installs the sink that forwards
// records to Python's logging. A record more verbose than the maximum level
// costs one comparison and is never formatted.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <fmt/format.h>

namespace tarvelo::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Level filter: 0 off, 1 error ... 5 trace. A record passes when its level <= filter.
enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    const char* file;
    std::uint32_t line;
};

// The sink receives every record that passed the maximum level.
using Sink = void (*)(const Record&);

namespace detail {
inline std::atomic<std::uint8_t> max_level{static_cast<std::uint8_t>(LevelFilter::Off)};
void dispatch(const Record& record);
}  // namespace detail

[[nodiscard]] inline LevelFilter max_level() noexcept {
    return static_cast<LevelFilter>(detail::max_level.load(std::memory_order_relaxed));
}
inline void set_max_level(LevelFilter filter) noexcept {
    detail::max_level.store(static_cast<std::uint8_t>(filter), std::memory_order_relaxed);
}
[[nodiscard]] inline bool enabled(Level level) noexcept {
    return static_cast<std::uint8_t>(level) <= detail::max_level.load(std::memory_order_relaxed);
}

// Installs the process-wide sink once; returns false (and keeps the first) on a
// second attempt.
bool install_sink(Sink sink) noexcept;

template <typename... Args>
void write(Level level, std::string_view target, const char* file, std::uint32_t line,
           fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level)) return;
    const std::string message = fmt::format(format, std::forward<Args>(args)...);
    detail::dispatch(Record{level, target, message, file, line});
}

}  // namespace tarvelo::log

#define TARVELO_LOG(level, target, ...) \
    ::tarvelo::log::write(::tarvelo::log::Level::level, target, __FILE__, __LINE__, __VA_ARGS__)
#define TARVELO_WARN(target, ...) TARVELO_LOG(Warn, target, __VA_ARGS__)
#define TARVELO_INFO(target, ...) TARVELO_LOG(Info, target, __VA_ARGS__)
#define TARVELO_DEBUG(target, ...) TARVELO_LOG(Debug, target, __VA_ARGS__)
#define TARVELO_TRACE(target, ...) TARVELO_LOG(Trace, target, __VA_ARGS__)
#define TARVELO_ERROR(target, ...) TARVELO_LOG(Error, target, __VA_ARGS__)
