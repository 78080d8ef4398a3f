#pragma once
// Reads the SGP4 verification set (element sets, reference rows, oracle fixtures)
// for the propagation tests. The element columns are read here directly; the
// library's own element-set reader is tested elsewhere.
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "propagation/sgp4/gp_record.hpp"

namespace tarvelo::test {

struct VerificationCase {
    int satnum = 0;
    propagation::gp::GpElements elements;
    double start = 0.0, stop = 0.0, step = 0.0;
};

struct ReferenceRow {
    double tsince;
    std::array<double, 3> position;
    std::array<double, 3> velocity;
};

inline std::string data_path(const std::string& name) { return std::string(TARVELO_TEST_DATA) + "/sgp4/" + name; }

inline double field(const std::string& line, std::size_t first, std::size_t last) {
    return std::strtod(line.substr(first - 1, last - first + 1).c_str(), nullptr);
}

// " 12345-6" -> 0.12345e-6
inline double implied_decimal(const std::string& text) {
    const double mantissa = std::strtod(text.substr(0, 6).c_str(), nullptr) * 1e-5;
    const int exponent = std::atoi(text.substr(6, 2).c_str());
    return mantissa * std::pow(10.0, exponent);
}

// Days since 1949 December 31 0h of a two-digit year and fractional day of year,
// formed as the reference driver forms it: through a Julian date held in one double
// (the deep-space cases are sensitive to the rounding of that sum at the 1e-6 km level).
inline double days_since_1950(int yy, double day_of_year) {
    const int year = yy < 57 ? 2000 + yy : 1900 + yy;
    long days = 0;
    for (int y = 1950; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    const double whole = std::floor(day_of_year);
    const double julian_date = (2433281.5 + static_cast<double>(days) + whole) + (day_of_year - whole);
    return julian_date - 2433281.5;
}

inline std::vector<VerificationCase> read_cases() {
    constexpr double deg = 3.141592653589793 / 180.0;
    std::vector<VerificationCase> out;
    std::ifstream in(data_path("SGP4-VER.TLE"));
    std::string line, line1;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("1 ", 0) == 0) {
            line1 = line;
        } else if (line.rfind("2 ", 0) == 0) {
            VerificationCase c;
            c.satnum = static_cast<int>(field(line1, 3, 7));
            auto& e = c.elements;
            e.epoch = days_since_1950(static_cast<int>(field(line1, 19, 20)), field(line1, 21, 32));
            e.ndot = field(line1, 34, 43) / (propagation::gp::xpdotp * 1440.0);
            e.nddot = implied_decimal(line1.substr(44, 8)) / (propagation::gp::xpdotp * 1440.0 * 1440.0);
            e.bstar = implied_decimal(line1.substr(53, 8));
            e.inclo = field(line, 9, 16) * deg;
            e.nodeo = field(line, 18, 25) * deg;
            e.ecco = std::strtod(("0." + line.substr(26, 7)).c_str(), nullptr);
            e.argpo = field(line, 35, 42) * deg;
            e.mo = field(line, 44, 51) * deg;
            e.no_kozai = field(line, 53, 63) / propagation::gp::xpdotp;
            std::istringstream rest(line.substr(69));
            rest >> c.start >> c.stop >> c.step;
            out.push_back(c);
        }
    }
    return out;
}

// The published rows of every case, by satellite number (object 20413 appears twice:
// its rows are kept in file order).
inline std::map<int, std::vector<ReferenceRow>> read_reference_rows() {
    std::map<int, std::vector<ReferenceRow>> out;
    std::ifstream in(data_path("tcppver.out"));
    std::string line;
    int current = 0;
    while (std::getline(in, line)) {
        if (line.find("xx") != std::string::npos) {
            current = std::atoi(line.c_str());
            continue;
        }
        std::istringstream fields(line);
        ReferenceRow row{};
        if (fields >> row.tsince >> row.position[0] >> row.position[1] >> row.position[2] >> row.velocity[0] >>
            row.velocity[1] >> row.velocity[2]) {
            out[current].push_back(row);
        }
    }
    // Object 23599 in the operation mode of this library.
    std::ifstream mode_a(data_path("mode_a_23599.txt"));
    std::vector<ReferenceRow> rows;
    while (std::getline(mode_a, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ReferenceRow row{};
        fields >> row.tsince >> row.position[0] >> row.position[1] >> row.position[2] >> row.velocity[0] >>
            row.velocity[1] >> row.velocity[2];
        rows.push_back(row);
    }
    out[23599] = rows;
    return out;
}

struct ExpectedError {
    int satnum;
    double tsince;
    int code;
};

inline std::vector<ExpectedError> read_expected_errors() {
    std::vector<ExpectedError> out;
    std::ifstream in(data_path("expected_errors.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ExpectedError e{};
        fields >> e.satnum >> e.tsince >> e.code;
        out.push_back(e);
    }
    return out;
}

}  // namespace tarvelo::test
