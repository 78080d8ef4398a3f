#pragma once
// The blocking HTTP(S) client of the data service: redirects, proxies from the
// environment, certificate verification and time-outs. One client shares its
// connections, DNS results and TLS sessions between the threads that use it.
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvelo::data {

struct HttpResponse {
    long status = 0;
    std::string body;
    std::optional<std::string> etag;           // of the final response
    std::optional<std::string> last_modified;  // of the final response
};

// A transfer that gave no response: the reason text, and whether the server did
// answer but with a body over the size limit (so the fault is the answer's).
struct HttpFailure {
    std::string reason;
    bool answered = false;
};

// Validators of the copy on disk, sent as If-None-Match / If-Modified-Since.
struct ConditionalRequest {
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET `url`; the error is a reason (connection, TLS, time-out, size limit,
    // ...). Any HTTP status is a response.
    [[nodiscard]] std::expected<HttpResponse, HttpFailure> get(const std::string& url,
                                                                 const ConditionalRequest& conditional) const;

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// Where transfers connect and which certificates they trust, replaced by tests
// that stand a loopback server in for the public hosts. Empty fields keep the
// defaults: the URL's own host and the system's certificate store.
struct TransportOverrides {
    std::string connect_to;  // libcurl's "HOST:PORT:CONNECT-HOST:CONNECT-PORT"; an empty HOST or PORT matches any
    std::string ca_file;     // PEM certificates to trust in place of the system's bundle
};

// Applies to transfers started afterwards.
void set_transport_overrides(const TransportOverrides& overrides);

// Holds the client once built; made empty by a caller and filled by the first
// download that needs it, so that all files of one call share one client.
class HttpClientCell {
public:
    [[nodiscard]] HttpClient& client();

private:
    std::mutex mutex_;
    std::unique_ptr<HttpClient> client_;
};

}  // namespace tarvelo::data
