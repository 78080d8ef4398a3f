/*
 * Implements the test helpers: a unique temporary directory removed recursively on destruction
 * with errors ignored, a log capture, and small text-file and modification-time helpers. The
 * capture's sink appends each record's level and message to one process-wide list under a mutex.
 * Every LogCapture constructor installs the sink, sets the log filter to Debug and clears the
 * list, so a new capture sees only records from then on.
 */
#include "support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarvelo::testing {
namespace {

struct Captured {
    log::Level level;
    std::string message;
};
// The records, never destroyed: a background refresh still running when a test program
// exits may log after the program's statics are gone.
struct Capture {
    std::mutex mutex;
    std::vector<Captured> records;
};
Capture& capture() {
    static auto* c = new Capture;
    return *c;
}

void sink(const log::Record& record) {
    std::lock_guard lock(capture().mutex);
    capture().records.push_back({record.level, std::string(record.message)});
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place with a unique suffix, which is why the pattern is a
    // writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvelo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
    log::install_sink(&sink);
    log::set_max_level(log::LevelFilter::Debug);
    std::lock_guard lock(capture().mutex);
    capture().records.clear();
}

std::vector<std::string> LogCapture::messages(log::Level level) const {
    std::lock_guard lock(capture().mutex);
    std::vector<std::string> out;
    for (const auto& record : capture().records)
        if (record.level == level) out.push_back(record.message);
    return out;
}

bool LogCapture::contains(log::Level level, const std::string& part) const {
    for (const auto& message : messages(level))
        if (message.find(part) != std::string::npos) return true;
    return false;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void make_older(const std::filesystem::path& path, std::chrono::seconds age) {
    // Uses the clock of file_time_type, so the subtraction stays in the clock the file system
    // uses.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

}  // namespace tarvelo::testing
