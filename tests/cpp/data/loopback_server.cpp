/*
 * Runs a threaded HTTP/1.1 test server on a kernel-chosen loopback port, optionally over TLS with
 * a self-signed certificate built here. The constructor binds the listener and starts an acceptor
 * thread that polls it and starts one handler thread per connection. Each handler does the TLS
 * handshake when a context is set, reads the request head, and records the request. It then copies
 * the registered Resource under the shared mutex and answers according to that resource's
 * behaviour. Every wait loop checks stopping_, so the destructor can join the acceptor and then
 * each handler.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace tarvelo::testing {
namespace {

// Runs an OpenSSL PEM writer on a freshly opened file. Those writers return 1 on success, so a
// failed open or any other result throws with the path; the file is closed before that throw.
void write_pem(const std::filesystem::path& path, const auto& write) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    const bool written = write(file) == 1;
    std::fclose(file);
    if (!written) throw std::runtime_error("cannot write " + path.string());
}

// Only the statuses listed get their standard phrase; any other, such as 403, goes out as "403
// Status".
std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

// One accepted connection, plain or TLS.
struct LoopbackServer::Link {
    int fd;
    SSL* ssl = nullptr;

    // TLS can hold decrypted bytes that poll on the socket will not report, so serve_connection
    // asks this before polling. A plain link never has such bytes.
    [[nodiscard]] bool buffered() const { return ssl && SSL_pending(ssl) > 0; }
    // Returns what SSL_read or recv returns: the count read, or 0 or a negative value on close or
    // error. The 4096-byte buffer keeps the cast to int in range.
    ssize_t receive(char* buffer, std::size_t size) {
        if (ssl) return SSL_read(ssl, buffer, static_cast<int>(size));
        return ::recv(fd, buffer, size, 0);
    }
    // Loops because send and SSL_write may take fewer bytes than asked. A result of zero or less
    // returns false, which the streaming loops use to stop once the client hangs up. MSG_NOSIGNAL
    // keeps a plain send to a closed socket from raising SIGPIPE.
    bool send_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                                  : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
};

// Makes a P-256 key and a version-3 certificate (the field value 2 means v3) with serial 1. It is
// valid from one hour before now to one day after, and its subject is also its issuer. Marked as a
// CA and signed with its own key, the same file can be loaded by a client as the certificate to
// trust.
TlsIdentity TlsIdentity::self_signed(const std::vector<std::string>& hosts, const std::filesystem::path& dir) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot create a test certificate");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tarvelo test"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    std::string names;
    // Joins the hosts into one subjectAltName value, e.g. {"a.org", "b.org"} gives
    // "DNS:a.org,DNS:b.org".
    for (const auto& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject here because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, names}, std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (!extension) throw std::runtime_error("cannot build a certificate extension");
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // X509_sign returns the signature length, so 0 means failure.
    if (X509_sign(certificate, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");
    TlsIdentity identity{dir / "loopback-cert.pem", dir / "loopback-key.pem"};
    write_pem(identity.certificate, [&](FILE* file) { return PEM_write_X509(file, certificate); });
    write_pem(identity.key, [&](FILE* file) {
        return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

// Delegation starts the listener and acceptor before the TLS context exists. Once the delegated
// constructor returns, the object counts as constructed, so a throw below still runs the
// destructor, which joins the acceptor.
LoopbackServer::LoopbackServer(const TlsIdentity& tls) : LoopbackServer() {
    std::signal(SIGPIPE, SIG_IGN);  // SSL_write to a client that hung up
    tls_ = SSL_CTX_new(TLS_server_method());
    if (!tls_ || SSL_CTX_use_certificate_file(tls_, tls.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, tls.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(tls_);
        throw std::runtime_error("cannot set up the test TLS server");
    }
}

LoopbackServer::LoopbackServer() {
    // Binding port 0 lets the kernel pick a free port, which getsockname reads back into port_ for
    // port() and url().
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, so the acceptor never sees an unbound listener.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first so no thread is added to handlers_ while they are joined. The
// listener is closed only after the acceptor stops polling it.
LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    for (auto& handler : handlers_) handler.join();
    SSL_CTX_free(tls_);
}

// The scheme is always http, also for a server built with a TLS identity.
std::string LoopbackServer::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

// Replaces any resource under the same path. Handlers copy the resource per request, so a change
// affects only later requests.
void LoopbackServer::serve(const std::string& path, Resource resource) {
    std::lock_guard lock(mutex_);
    resources_[path] = std::move(resource);
}

// Returns a copy so callers can inspect it without holding the lock.
std::vector<Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Compares the recorded path exactly, query included.
std::size_t LoopbackServer::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& request : requests_) n += request.path == path;
    return n;
}

void LoopbackServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Polls with a 20 ms timeout instead of blocking in accept, so stopping_ is seen promptly; failed
// polls and accepts are skipped. Each connection's thread closes its descriptor after handle
// returns.
void LoopbackServer::accept_loop() {
    while (!stopping_) {
        pollfd poller{listener_, POLLIN, 0};
        if (::poll(&poller, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        handlers_.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
}

// The 5 s receive timeout bounds the blocking SSL_accept. It stays set for the reads that follow.
void LoopbackServer::handle(int fd) {
    Link link{fd};
    if (tls_) {
        const timeval limit{5, 0};  // a client that never completes the handshake
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        link.ssl = SSL_new(tls_);
        SSL_set_fd(link.ssl, fd);
        // SSL_accept returns 1 only on a completed handshake; on any other result the connection
        // is dropped unanswered.
        if (SSL_accept(link.ssl) != 1) {
            SSL_free(link.ssl);
            return;
        }
    }
    serve_connection(link);
    if (link.ssl) {
        SSL_shutdown(link.ssl);
        SSL_free(link.ssl);
    }
}

// Reads until the blank line that ends the head, polling in 20 ms steps so stopping_ ends the wait
// on a silent client. A closed or failed read leaves without recording anything.
void LoopbackServer::serve_connection(Link& link) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd poller{link.fd, POLLIN, 0};
        if (!link.buffered()) {
            if (stopping_ || ::poll(&poller, 1, 20) < 0) return;
            if (!(poller.revents & POLLIN)) continue;
        }
        const ssize_t n = link.receive(buffer, sizeof buffer);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    const auto line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const auto first = line.find(' ');
    // Takes the text between the first and last space, e.g. "GET /v1/a.dat HTTP/1.1" gives
    // "/v1/a.dat".
    request.target = line.substr(first + 1, line.rfind(' ') - first - 1);
    request.path = request.target;
    if (request.path.starts_with("http://")) request.path = request.path.substr(request.path.find('/', 7));
    // The final empty line and any line without a colon are skipped. Names are lower-cased for
    // lookups such as "if-none-match", values lose their leading spaces, and a repeated header
    // keeps its last value.
    for (std::size_t at = line_end + 2; at < head.size();) {
        const auto end = head.find("\r\n", at);
        const std::string header = head.substr(at, end - at);
        at = end + 2;
        const auto colon = header.find(':');
        if (colon == std::string::npos) continue;
        std::string name = header.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
    }
    Resource resource;
    {
        // The request is recorded before any delay or gate, so count() already sees a request
        // whose answer is held back. An unregistered path gets a 404 with body "not found".
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto it = resources_.find(request.path);
        if (it == resources_.end()) resource = Resource{.status = 404, .body = "not found"};
        else resource = it->second;
    }
    // Sleeps in 10 ms steps so stopping cuts it short; a 25 ms delay sleeps three times, about 30
    // ms.
    for (auto waited = std::chrono::milliseconds(0); waited < resource.delay && !stopping_; waited += std::chrono::milliseconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A gate whose promise is never fulfilled holds the client until the server is destroyed.
    if (resource.gate.valid())
        while (!stopping_ && resource.gate.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {}

    // An exact string match, and only when the resource has that value; If-Modified-Since is not
    // compared as a date.
    const auto matches = [&](const char* header, const std::optional<std::string>& value) {
        const auto it = request.headers.find(header);
        return value && it != request.headers.end() && it->second == *value;
    };
    int status = resource.status;
    std::string body = resource.body;
    // Only a 200 can turn into 304, which drops the body but keeps the other headers.
    if (status == 200 && (matches("if-none-match", resource.etag) || matches("if-modified-since", resource.last_modified))) {
        status = 304;
        body.clear();
    }
    std::string reply = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Type: {}\r\n", status, reason(status),
                                    resource.content_type);
    if (resource.etag) reply += fmt::format("ETag: {}\r\n", *resource.etag);
    if (resource.last_modified) reply += fmt::format("Last-Modified: {}\r\n", *resource.last_modified);
    if (resource.location) reply += fmt::format("Location: {}\r\n", *resource.location);
    if (resource.content_encoding) reply += fmt::format("Content-Encoding: {}\r\n", *resource.content_encoding);
    // Stall sends headers without the closing blank line, then holds the connection until
    // stopping.
    if (resource.behaviour == Resource::Behaviour::Stall) {
        link.send_all(reply);  // headers without an end: the client waits for the rest
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    // Endless sends no Content-Length and repeats the body until a send fails or stopping is set.
    if (resource.behaviour == Resource::Behaviour::Endless) {
        if (!link.send_all(reply + "\r\n")) return;
        while (!stopping_ && link.send_all(body)) {}
        return;
    }
    // Trickle declares the full length, then sends one byte every 100 ms, so a 5-byte body takes
    // about half a second.
    if (resource.behaviour == Resource::Behaviour::Trickle) {
        if (!link.send_all(reply + fmt::format("Content-Length: {}\r\n\r\n", body.size()))) return;
        for (std::size_t i = 0; i < body.size() && !stopping_ && link.send_all(body.substr(i, 1)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    // Truncate still declares the full length but sends half, e.g. 5 of 10 bytes, and then the
    // connection closes.
    const std::size_t declared = body.size();
    if (resource.behaviour == Resource::Behaviour::Truncate) body.resize(body.size() / 2);
    reply += fmt::format("Content-Length: {}\r\n\r\n", declared);
    link.send_all(reply + body);
}

}  // namespace tarvelo::testing
