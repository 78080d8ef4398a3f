/*
 * Gives each download test a fresh data directory and an environment aimed at a loopback server.
 * SetUp points the asset directory and URL base at them and clears the auto-update, per-file URL
 * and proxy variables, so host settings cannot send requests elsewhere. It then installs short
 * download limits and serves every managed file's fixture with a fixed ETag and Last-Modified.
 * TearDown installs a default-constructed set of limits, so later tests do not inherit the short
 * ones. The ensure helper passes the fixture's one client cell to ensure_managed_file, so every
 * call in a test shares it.
 */
#pragma once
// A per-test data directory and environment pointed at a loopback data service
// that serves the fixture copies of the managed files.
#include <gtest/gtest.h>

#include <memory>

#include "data/data_files.hpp"
#include "data/download_limits.hpp"
#include "data_catalog/managed_file_catalog.hpp"
#include "loopback_server.hpp"
#include "support.hpp"

namespace tarvelo::testing {

// TARVELO_TEST_DATA must be defined when compiling; the fixture bodies are read from its
// data_service subdirectory.
inline const std::filesystem::path service_fixtures = std::filesystem::path(TARVELO_TEST_DATA) / "data_service";
// Both spellings of each variable are listed because either case may be set in the host
// environment.
inline const char* const proxy_variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                               "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

inline constexpr std::size_t download_body_limit = 64 * 1024;  // above every fixture

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("TARVELO_ASSET_DIRECTORY", dir().string()).set("TARVELO_DATA_URL_BASE", server_.url("/v1"));
        env_.unset("TARVELO_DATA_AUTO_UPDATE");
        for (const auto& entry : data::managed_data_files) env_.unset(std::string(entry.url_env));
        for (const char* name : proxy_variables) env_.unset(name);
        // Short timeouts keep the stall, trickle and unreachable-server cases within a few
        // seconds; the 1500 ms deadline and the 65536-byte body limit appear verbatim in the error
        // texts that download_test.cpp expects.
        data::set_download_limits({.connect_timeout = std::chrono::seconds(2),
                                   .low_speed_time = std::chrono::seconds(1),
                                   .low_speed_bytes_per_second = 1,
                                   .transfer_deadline = std::chrono::milliseconds(1500),
                                   .max_body_bytes = download_body_limit,
                                   .claim_wait = std::chrono::milliseconds(2000)});
        // Runs after the limits and environment are set, so the server already has every managed
        // file before the first test request.
        for (const auto& entry : data::managed_data_files) serve_fixture(std::string(entry.name));
    }
    void TearDown() override { data::set_download_limits({}); }

    [[nodiscard]] std::filesystem::path dir() const { return temp_.path() / "data"; }
    [[nodiscard]] static std::string fixture(const std::string& name) { return read_text(service_fixtures / name); }
    // The quotes are part of the ETag: for finals.1980 it is "v1-finals.1980" with its quotes, so
    // tests can compare If-None-Match against it exactly.
    [[nodiscard]] static std::string etag(const std::string& name) { return "\"v1-" + name + "\""; }
    static constexpr const char* last_modified = "Tue, 05 Jul 2011 00:00:00 GMT";

    void serve_fixture(const std::string& name) {
        server_.serve("/v1/" + name, Resource{.body = fixture(name), .etag = etag(name), .last_modified = last_modified});
    }

    [[nodiscard]] std::expected<std::filesystem::path, data::DataFileError> ensure(
        const std::string& name, bool force = false, bool auto_update = true,
        data::DataRefreshMode mode = data::DataRefreshMode::Blocking) {
        // find_managed_file's result is dereferenced without a check, so name must be one of the
        // catalogue's entries.
        return data::ensure_managed_file(cell_, *data::find_managed_file(name), force, auto_update, mode);
    }

    // The names in the data directory that are not managed files, cache states or claims.
    [[nodiscard]] std::vector<std::string> strays() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            // Only names containing .tmp- are collected, so lock files and .http.json cache states
            // never count.
            if (name.find(".tmp-") != std::string::npos) out.push_back(name);
        }
        return out;
    }

    TempDir temp_;
    ScopedEnv env_;
    LoopbackServer server_;
    LogCapture logs_;
    // One cell per test, shared by every ensure call in it; the exit death test counts its
    // references to see whether a refresh thread still holds it.
    std::shared_ptr<data::HttpClientCell> cell_ = std::make_shared<data::HttpClientCell>();
};

}  // namespace tarvelo::testing
