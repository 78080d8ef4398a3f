#pragma once
// A private data directory for a test program: a fresh temporary directory
// holding copies of the named fixture files, installed as TARVELO_DATA_DIR
// before any test runs. Downloads are pointed at a closed local port.
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvelo::test {

inline std::filesystem::path fixture(const std::string& relative) {
    return std::filesystem::path(TARVELO_TEST_DATA) / relative;
}

// A new empty directory under the system temporary directory, removed with its contents when the test program
// exits (ctest starts one program per test case, so the directories would otherwise pile up by the thousand). A
// forked child that exits leaves its parent's directories alone.
inline std::filesystem::path fresh_directory(const std::string& tag) {
    struct Created {
        pid_t owner = ::getpid();
        std::vector<std::filesystem::path> dirs;
        ~Created() {
            if (::getpid() != owner) return;
            std::error_code ignored;
            for (const auto& dir : dirs) std::filesystem::remove_all(dir, ignored);
        }
    };
    static Created created;
    static int counter = 0;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarvelo-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    created.dirs.push_back(dir);
    return dir;
}

inline void point_data_dir_at(const std::filesystem::path& dir) {
    ::setenv("TARVELO_DATA_DIR", dir.c_str(), 1);
    ::unsetenv("TARVELO_ASSET_DIRECTORY");
    ::setenv("TARVELO_DATA_URL_BASE", "http://127.0.0.1:9/", 1);
    ::setenv("TARVELO_DATA_AUTO_UPDATE", "0", 1);
}

// Copies the fixtures (paths relative to tests/data) into a fresh data directory and uses it.
inline std::filesystem::path use_fixture_data_dir(std::initializer_list<const char*> files) {
    const auto dir = fresh_directory("data");
    for (const char* file : files) {
        const auto source = fixture(file);
        std::filesystem::copy_file(source, dir / source.filename());
    }
    point_data_dir_at(dir);
    return dir;
}

inline constexpr std::initializer_list<const char*> ALL_TABLES = {
    "eop/finals.1980", "eop/finals.2000", "eop/tai-utc.dat",
    "spaceweather/space-weather.csv", "spaceweather/SOLFSMY.TXT", "spaceweather/DTCFILE.TXT"};

}  // namespace tarvelo::test
