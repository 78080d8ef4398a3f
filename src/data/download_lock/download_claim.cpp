/*
 * Takes the per-file download claim as an exclusive flock on the claim file. acquire retries a
 * non-blocking lock with growing pauses until it gets the lock, the process aborts downloads, the
 * wait deadline passes, or flock fails for another reason. The DownloadClaim then owns the
 * descriptor. Destroying it closes the descriptor, which drops the lock.
 */
#include "data/download_lock/download_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "data/download_abort.hpp"

namespace tarvelo::data {

std::filesystem::path claim_path(const std::filesystem::path& dir, std::string_view name) {
    return dir / fmt::format(".{}.lock", name);
}

std::expected<DownloadClaim, std::string> DownloadClaim::acquire(const std::filesystem::path& dir,
                                                                 std::string_view name,
                                                                 std::chrono::milliseconds wait) {
    const auto path = claim_path(dir, name);
    // The claim file is created on first use; its mode is 0666 reduced by the umask.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(fmt::format("cannot open the claim file {}: {}", path.string(), std::strerror(errno)));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The pauses run 5, 10, 20, 40, 80, 160, then 200 ms each. An abort is therefore noticed
    // within about 200 ms, and the deadline can be overrun by at most one pause.
    auto pause = std::chrono::milliseconds(5);
    bool waited = false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        // An interrupted flock is retried at once, without a pause and without marking a wait.
        if (code == EINTR) continue;
        if (code != EWOULDBLOCK) {
            ::close(fd);
            return std::unexpected(fmt::format("cannot lock the claim file {}: {}", path.string(), std::strerror(code)));
        }
        if (downloads_aborted()) {
            ::close(fd);
            return std::unexpected(fmt::format("the process is exiting (claim {})", path.string()));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return std::unexpected(fmt::format("another process has been downloading it for more than {} ms (claim {})",
                                               wait.count(), path.string()));
        }
        // This is set only after the lock was found busy at least once. It tells the caller that
        // another process may already have done the download.
        waited = true;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
    return DownloadClaim(fd, waited);
}

// The moved-from claim gets -1, so its destructor closes nothing and the lock stays with the new
// owner.
DownloadClaim::DownloadClaim(DownloadClaim&& other) noexcept : fd_(other.fd_), waited_(other.waited_) { other.fd_ = -1; }

DownloadClaim::~DownloadClaim() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace tarvelo::data
