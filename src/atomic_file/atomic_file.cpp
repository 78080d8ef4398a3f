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

#include "common/quoted_text.hpp"

namespace tarvelo::atomic_file {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view temp_marker = ".tmp-";
constexpr std::size_t random_digits = 16;
// The kernel's own limit on links followed in one path lookup.
constexpr int max_link_hops = 40;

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

// The file a write of `target` lands on: symbolic links followed to their end, a
// relative link read from its own folder. A dangling link names the file to create,
// so the link survives the write.
std::expected<fs::path, AtomicWriteError> link_target(const fs::path& target) {
    fs::path path = target;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (hops == max_link_hops) return std::unexpected(failure(target, "write", ELOOP));
        std::error_code ec;
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) return std::unexpected(failure(target, "read the link", ec.value()));
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

// A character device or FIFO is written as it is: a rename would put a regular file
// in place of the device. Such targets hold no contents to keep whole, so no
// temporary file and no sync.
std::expected<void, AtomicWriteError> write_in_place(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(failure(path, "open", errno));
    const bool written = write_all(fd, bytes);
    const int write_errno = errno;
    if (::close(fd) != 0 || !written) return std::unexpected(failure(path, "write", written ? errno : write_errno));
    return {};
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

std::expected<void, AtomicWriteError> write_file_atomically(const fs::path& requested, std::string_view bytes) {
    // The OS would read such a path only up to the NUL and write another file.
    if (requested.native().find('\0') != std::string::npos) {
        return std::unexpected(AtomicWriteError{
            fmt::format("cannot write {}: the path contains a NUL character", text::quoted(requested.native()))});
    }
    // The kind is read through the kernel's own lookup: /dev/stdout leads through
    // /proc links whose text is no path (a pipe's is "pipe:[N]").
    struct stat info {};
    const bool exists = ::stat(requested.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return std::unexpected(failure(requested, "write", errno));
    if (exists) {
        if (S_ISDIR(info.st_mode)) return std::unexpected(failure(requested, "write", EISDIR));
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return write_in_place(requested, bytes);
        if (!S_ISREG(info.st_mode)) {
            return std::unexpected(AtomicWriteError{fmt::format(
                "cannot write {}: not a regular file, character device or FIFO", requested.string())});
        }
    }
    const auto resolved = link_target(requested);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path& target = *resolved;
    // Links whose text no longer names the file they lead to (a deleted file behind a
    // /proc link) leave nothing that may be replaced.
    struct stat landed {};
    if (exists &&
        (::stat(target.c_str(), &landed) != 0 || landed.st_dev != info.st_dev || landed.st_ino != info.st_ino)) {
        return std::unexpected(
            AtomicWriteError{fmt::format("cannot replace {}: its links lead to no file name", requested.string())});
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    sweep_orphaned_temp_files(dir);
    const fs::path temp = dir / temp_file_name(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(failure(temp, "create", errno));
    // A replaced file keeps its permissions: a private file must not become readable by all.
    const bool written = (!exists || ::fchmod(fd, info.st_mode & 07777) == 0) && write_all(fd, bytes) &&
                         ::fsync(fd) == 0;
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
