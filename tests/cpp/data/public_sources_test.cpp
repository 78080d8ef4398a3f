// With no URL variable set, every managed file comes from its public source. A
// loopback HTTPS server stands in for each source's host (connections to any
// host go to it, and it shows a certificate for those hosts) and answers with
// a copy of that source's answer (tests/data/public_sources/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "bodies/celestial_body.hpp"
#include "data/http_cache/cache_state.hpp"
#include "data/http_cache/http_client.hpp"
#include "data_catalog/load_data_files.hpp"
#include "data_catalog/managed_file_catalog.hpp"
#include "elements/ephemeris.hpp"
#include "loopback_server.hpp"
#include "support.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;
using testing::Resource;

const fs::path answers = fs::path(TARVELO_TEST_DATA) / "public_sources";

// As curl's --data-urlencode writes a value: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percent_encoded(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') out += c;
        else out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

// The README's Horizons query for the body `command` (10 the Sun, 301 the Moon).
std::string horizons_target(const std::string& command) {
    const std::pair<std::string, std::string> parameters[] = {
        {"format", "text"},          {"COMMAND", "'" + command + "'"}, {"OBJ_DATA", "'NO'"},
        {"MAKE_EPHEM", "'YES'"},     {"EPHEM_TYPE", "'VECTORS'"},      {"CENTER", "'500@399'"},
        {"REF_SYSTEM", "'ICRF'"},    {"REF_PLANE", "'FRAME'"},         {"VEC_TABLE", "'2'"},
        {"VEC_LABELS", "'NO'"},      {"CSV_FORMAT", "'NO'"},           {"OUT_UNITS", "'KM-D'"},
        {"START_TIME", "'2000-01-01'"}, {"STOP_TIME", "'2050-01-01'"}, {"STEP_SIZE", "'12 h'"},
    };
    std::string target = "/api/horizons.api";
    for (const auto& [name, value] : parameters) target += (target.ends_with(".api") ? "?" : "&") + name + "=" + percent_encoded(value);
    return target;
}

struct Source {
    std::string name;     // the managed file
    std::string host;     // its publisher
    std::string target;   // path and query there
    std::string answer;   // the copy of the answer, in tests/data/public_sources
};

const std::vector<Source>& sources() {
    static const std::vector<Source> all = {
        {"finals.1980", "datacenter.iers.org", "/data/latestVersion/finals.all.iau1980.txt", "finals.all.iau1980.txt"},
        {"finals.2000", "datacenter.iers.org", "/data/latestVersion/finals.all.iau2000.txt", "finals.all.iau2000.txt"},
        {"tai-utc.dat", "maia.usno.navy.mil", "/ser7/tai-utc.dat", "tai-utc.dat"},
        {"moon.441", "ssd.jpl.nasa.gov", horizons_target("301"), "horizons_moon.txt"},
        {"sun.441", "ssd.jpl.nasa.gov", horizons_target("10"), "horizons_sun.txt"},
        {"space-weather.csv", "celestrak.org", "/SpaceData/SW-All.csv", "SW-All.csv"},
        {"SOLFSMY.TXT", "sol.spacenvironment.net", "/JB2008/indices/SOLFSMY.TXT", "SOLFSMY.TXT"},
        {"DTCFILE.TXT", "sol.spacenvironment.net", "/JB2008/indices/DTCFILE.TXT", "DTCFILE.TXT"},
    };
    return all;
}

std::vector<std::string> hosts() {
    std::vector<std::string> out;
    for (const Source& source : sources()) out.push_back(source.host);
    return out;
}

class PublicSources : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("TARVELO_ASSET_DIRECTORY", dir().string());
        for (const char* name : {"TARVELO_DATA_URL_BASE", "TARVELO_DATA_AUTO_UPDATE", "http_proxy", "HTTP_PROXY",
                                 "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env_.unset(name);
        for (const auto& entry : managed_data_files) env_.unset(std::string(entry.url_env));
        set_transport_overrides({fmt::format("::127.0.0.1:{}", server_.port()), tls_.certificate.string()});
        for (const Source& source : sources())
            server_.serve(source.target, Resource{.body = testing::read_text(answers / source.answer)});
    }
    void TearDown() override { set_transport_overrides({}); }

    [[nodiscard]] fs::path dir() const { return temp_.path() / "data"; }

    testing::TempDir temp_;
    testing::ScopedEnv env_;
    testing::TlsIdentity tls_ = testing::TlsIdentity::self_signed(hosts(), temp_.path());
    testing::LoopbackServer server_{tls_};
    testing::LogCapture logs_;
};

TEST_F(PublicSources, EveryFileComesFromItsSourceAndLoads) {
    const auto done = load_data_files(true, DataRefreshMode::Blocking, standard_preload_steps());
    ASSERT_TRUE(done) << done.error().message();

    const auto requests = server_.requests();
    EXPECT_EQ(requests.size(), sources().size());
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.name);
        const auto request = std::ranges::find(requests, source.target, &testing::Request::path);
        ASSERT_NE(request, requests.end());
        EXPECT_EQ(request->headers.at("host"), source.host);
        EXPECT_EQ(testing::read_text(dir() / source.name), testing::read_text(answers / source.answer));
        const auto state = read_cache_state(cache_state_path(dir(), source.name));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->url, "https://" + source.host + source.target);
    }
    EXPECT_TRUE(logs_.messages(log::Level::Warn).empty());

    // The Horizons answers are read whole: five records from 2026-03-01 00:00 TDB, 12 h apart,
    // each a knot at the record's distance (a frame rotation keeps it).
    const std::pair<const char*, Eigen::Vector3d> first_records[] = {
        {"sun.441", {1.393090863112525E+08, -4.641161111101831E+07, -2.011920554863508E+07}},
        {"moon.441", {-2.341777247165370E+05, 2.609788686803130E+05, 1.319145747558727E+05}},
    };
    for (const auto& [name, position] : first_records) {
        const auto ephemeris = elements::Ephemeris::from_horizons_file(name, dir() / name);
        ASSERT_TRUE(ephemeris) << name;
        ASSERT_EQ(ephemeris->states.size(), 5u) << name;
        EXPECT_NEAR(ephemeris->states.front().position.magnitude(), position.norm(), 1e-6) << name;
    }
}

TEST_F(PublicSources, HorizonsAnswersWithoutTheTableAreRefused) {
    // Real Horizons API answers: a table in CSV form, whose header is passed over up to
    // "$$SOE" and whose first record is refused; a refused query, whose message is quoted.
    const std::pair<const char*, std::string> cases[] = {
        {"horizons_ceres_vectors_csv.txt", "line 64: the record's epoch is not a number"},
        {"horizons_error.txt", "no $$SOE section with at least two records; Horizons answered 'BATVAR: no TLIST "
                               "values found (or missing quotes) WLDINI: error loading execution-control file.'"},
    };
    for (const auto& [answer, reason] : cases) {
        server_.serve(horizons_target("10"), Resource{.body = testing::read_text(answers / answer)});
        const auto done = load_data_files(false, DataRefreshMode::Blocking, {});
        ASSERT_FALSE(done) << answer;
        EXPECT_EQ(done.error().message(), "Failed to download sun.441 from https://ssd.jpl.nasa.gov" +
                                              horizons_target("10") + ": not a valid Horizons ephemeris: " + reason +
                                              ". Set TARVELO_DATA_URL_BASE or TARVELO_DATA_URL_SUN_441 to a URL that "
                                              "serves this file.");
        EXPECT_FALSE(fs::exists(dir() / "sun.441")) << answer;
    }
}

}  // namespace
}  // namespace tarvelo::data
