#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download tests: serves files
// with ETag and Last-Modified, answers conditional requests with 304, and can
// fail on purpose (any status, an HTML error page, a stall, a truncated body,
// an endless or trickling body, a redirect). Every request is recorded. With
// a TLS identity it speaks HTTPS, standing in for the public hosts it names.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace tarvelo::testing {

struct Resource {
    // Endless repeats the body without a length until the client hangs up;
    // Trickle sends the body one byte every 100 ms.
    enum class Behaviour { Normal, Stall, Truncate, Endless, Trickle };
    int status = 200;
    std::string body;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> location;  // sent with 3xx answers
    std::string content_type = "text/plain";
    std::optional<std::string> content_encoding;
    Behaviour behaviour = Behaviour::Normal;
    std::chrono::milliseconds delay{0};  // before answering
    std::shared_future<void> gate;        // when set, answer only once it is ready
};

struct Request {
    std::string target;  // as sent: a path, or an absolute URL through a proxy
    std::string path;    // the path part
    std::map<std::string, std::string> headers;  // lower-case names
};

// A self-signed certificate for `hosts` and its key, written into `dir`: a
// client that trusts `certificate` accepts a server that shows it as any of them.
struct TlsIdentity {
    std::filesystem::path certificate;
    std::filesystem::path key;

    [[nodiscard]] static TlsIdentity self_signed(const std::vector<std::string>& hosts, const std::filesystem::path& dir);
};

class LoopbackServer {
public:
    LoopbackServer();
    explicit LoopbackServer(const TlsIdentity& tls);  // HTTPS
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path
    [[nodiscard]] std::string url(const std::string& path = "") const;

    void serve(const std::string& path, Resource resource);
    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] std::size_t count(const std::string& path) const;
    void clear_requests();

private:
    void accept_loop();
    struct Link;
    void handle(int fd);
    void serve_connection(Link& link);

    ::ssl_ctx_st* tls_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Resource> resources_;
    std::vector<Request> requests_;
    std::vector<std::thread> handlers_;
    std::thread acceptor_;
};

}  // namespace tarvelo::testing
