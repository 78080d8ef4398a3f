#pragma once
// Atomic replacement of files, the system's own and those a caller names: the
// bytes go to a fresh temporary file in the target's directory, are synced and
// renamed over the target, so a reader sees either the old file or the whole new one.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo::atomic_file {

// A failed write; message() names the path and the OS error.
struct AtomicWriteError {
    std::string text;
    [[nodiscard]] const std::string& message() const noexcept { return text; }
};

// Writes `bytes` to `target` atomically. Orphaned temporary files of the
// target's directory are swept first. A symbolic link is followed and its final
// target replaced; a character device or FIFO (/dev/stdout, a pipe) is written
// directly; a directory, any other kind of file and a path holding a NUL
// character are refused.
[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                                          std::string_view bytes);

// Removes temporary files of `dir` left by interrupted writes: those whose
// writing process is gone, or that are older than `max_age`. Returns the count.
std::size_t sweep_orphaned_temp_files(const std::filesystem::path& dir,
                                      std::chrono::seconds max_age = std::chrono::hours(1));

// The name a write of `target` by this process uses for its temporary file:
// "." + file name + ".tmp-" + process id + "-" + 16 random hex digits.
[[nodiscard]] std::string temp_file_name(const std::filesystem::path& target);

}  // namespace tarvelo::atomic_file
