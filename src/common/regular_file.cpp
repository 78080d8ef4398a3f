/*
 * Accepts an input path only when it opens as a regular file within a size bound, reporting
 * failures as reason strings. open_input opens it, Descriptor closes it on every return, fstat on
 * that descriptor feeds check_status, and read_regular_file then reads in chunks under the same
 * bound.
 */
#include "common/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tarvelo::files {
namespace {

// E.g. "No such file or directory (os error 2)".
std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// Closes the descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

std::expected<void, std::string> check_status(const struct ::stat& status, std::uintmax_t max_bytes) {
    // A directory gets the EISDIR system message; any other non-regular type, such as a FIFO or
    // device, gets a fixed text.
    if (S_ISDIR(status.st_mode)) return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(status.st_mode)) return std::unexpected(std::string("not a regular file"));
    if (static_cast<std::uintmax_t>(status.st_size) > max_bytes)
        return std::unexpected(fmt::format("the file is larger than the limit of {} bytes", max_bytes));
    return {};
}

// Opens without blocking on a FIFO and without taking a terminal.
std::expected<int, std::string> open_input(std::string_view path) {
    // c_str() would end the path at an embedded NUL, so such paths are refused.
    if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string("the path contains a NUL byte"));
    const std::string terminated(path);
    // O_NONBLOCK keeps open from waiting on a FIFO without a writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error(errno));
    return fd;
}

}  // namespace

std::expected<void, std::string> check_regular_file(std::string_view path, std::uintmax_t max_bytes) {
    const auto fd = open_input(path);
    if (!fd) return std::unexpected(fd.error());
    const Descriptor file(*fd);
    struct ::stat status {};
    // The status comes from the open descriptor, so the file checked is the file opened.
    if (::fstat(file.get(), &status) != 0) return std::unexpected(os_error(errno));
    return check_status(status, max_bytes);
}

std::expected<std::string, std::string> read_regular_file(std::string_view path, std::uintmax_t max_bytes) {
    const auto fd = open_input(path);
    if (!fd) return std::unexpected(fd.error());
    const Descriptor file(*fd);
    struct ::stat status {};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(os_error(errno));
    if (auto checked = check_status(status, max_bytes); !checked) return std::unexpected(checked.error());
    std::string text;
    // st_size only sizes the reservation; the loop enforces the limit on the bytes actually read.
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error(errno));
        if (n == 0) return text;
        // The file may grow while it is read.
        if (static_cast<std::uintmax_t>(n) > max_bytes - text.size())
            return std::unexpected(fmt::format("the file is larger than the limit of {} bytes", max_bytes));
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string shown_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\0') out += "\\0";
        else out += c;
    }
    return out;
}

}  // namespace tarvelo::files
