#include "atomic_file/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <random>

#include <fmt/format.h>

namespace tarvelo::atomic_file {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view temp_marker = ".tmp-";
constexpr std::size_t random_digits = 16;

std::string os_error(int code) { return std::strerror(code); }

AtomicWriteError failure(const fs::path& path, std::string_view what, int code) {
    return AtomicWriteError{fmt::format("cannot {} {}: {}", what, path.string(), os_error(code))};
}

// The writer's process id when `name` is a temporary file name of ours.
std::optional<pid_t> temp_file_owner(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    const auto marker = name.rfind(temp_marker);
    if (marker == std::string_view::npos || marker < 2) return std::nullopt;
    const std::string_view tail = name.substr(marker + temp_marker.size());
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos || tail.size() - dash - 1 != random_digits) return std::nullopt;
    for (char c : tail.substr(dash + 1))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(tail.data(), tail.data() + dash, pid);
    if (ec != std::errc() || end != tail.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string temp_file_name(const fs::path& target) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format(".{}{}{}-{:016x}", target.filename().string(), temp_marker, ::getpid(), generator());
}

std::size_t sweep_orphaned_temp_files(const fs::path& dir, std::chrono::seconds max_age) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto owner = temp_file_owner(it->path().filename().string());
        if (!owner) continue;
        std::error_code time_ec;
        const auto written = fs::last_write_time(it->path(), time_ec);
        const bool old = !time_ec && now - written > max_age;
        const bool orphaned = *owner != ::getpid() && !process_alive(*owner);
        if ((old || orphaned) && fs::remove(it->path(), time_ec)) ++removed;
    }
    return removed;
}

std::expected<void, AtomicWriteError> write_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    sweep_orphaned_temp_files(dir);
    const fs::path temp = dir / temp_file_name(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(failure(temp, "create", errno));
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    const int write_errno = errno;
    if (::close(fd) != 0 || !written) {
        const int code = written ? errno : write_errno;
        ::unlink(temp.c_str());
        return std::unexpected(failure(temp, "write", code));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(failure(target, "replace", code));
    }
    sync_directory(dir);
    return {};
}

}  // namespace tarvelo::atomic_file
