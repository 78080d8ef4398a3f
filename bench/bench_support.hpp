// Set-up shared by the benchmark programs: timing, the wgpu-native location and the
// near-Earth catalogue they cache. Header-only: every bench/*.cpp is its own program.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"

namespace tarvelo::bench {

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <typename F>
double median_of_three(F&& f) {
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(seconds_since(t0));
    }
    std::sort(t.begin(), t.end());
    return t[1];
}

// The `wgpu` package's resources/ directory (found with python3), if it is installed.
inline std::optional<std::string> wgpu_resources() {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen("python3 -c \"import importlib.util as u; s = u.find_spec('wgpu'); "
                "print(s.submodule_search_locations[0] + '/resources' if s else '')\"",
                "r"),
        ::pclose);
    char line[4096] = {};
    if (!pipe || !std::fgets(line, sizeof line, pipe.get())) return std::nullopt;
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

struct NearEarthCatalogue {
    bodies::Constellation constellation;
    // 0h UTC of the day before the latest element-set epoch's day.
    time::ModifiedJulianDate start;
};

// Up to `cap` near-Earth members (more than 11 revolutions a day) of a three-line catalogue,
// keyed by catalogue number, in file order.
inline NearEarthCatalogue load_near_earth(const char* path, std::size_t cap) {
    NearEarthCatalogue out;
    std::ifstream in(path);
    std::string name, line1, line2;
    double latest = 0.0;
    while (out.constellation.satellites.size() < cap && std::getline(in, name) && std::getline(in, line1) &&
           std::getline(in, line2)) {
        auto tle = elements::TLE::parse(line1, line2);
        if (!tle || std::atof(line2.substr(52, 11).c_str()) <= 11.0) continue;
        auto satellite = bodies::Satellite::from_tle(*tle);
        if (!satellite.sgp4) continue;
        const std::string key = line1.substr(2, 5);
        satellite.id = key;
        latest = std::max(latest, std::atof(line1.substr(18, 14).c_str()));  // YYDDD.DDDDDDDD
        out.constellation.add_satellite(key, std::move(satellite));
    }
    // Element-set epochs are 2021 day-of-year; MJD of 2021-01-01 is 59215.
    out.start = time::ModifiedJulianDate::from_parts(59215 + static_cast<std::int64_t>(std::floor(latest - 21000.0)) - 1,
                                                     0, time::TimeSystem::UTC);
    return out;
}

}  // namespace tarvelo::bench
