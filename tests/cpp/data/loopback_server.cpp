#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

namespace tarvelo::testing {
namespace {

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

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

LoopbackServer::LoopbackServer() {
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
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    for (auto& handler : handlers_) handler.join();
}

std::string LoopbackServer::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

void LoopbackServer::serve(const std::string& path, Resource resource) {
    std::lock_guard lock(mutex_);
    resources_[path] = std::move(resource);
}

std::vector<Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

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

void LoopbackServer::handle(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd poller{fd, POLLIN, 0};
        if (stopping_ || ::poll(&poller, 1, 20) < 0) return;
        if (!(poller.revents & POLLIN)) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    const auto line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const auto first = line.find(' ');
    request.target = line.substr(first + 1, line.rfind(' ') - first - 1);
    request.path = request.target;
    if (request.path.starts_with("http://")) request.path = request.path.substr(request.path.find('/', 7));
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
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto it = resources_.find(request.path);
        if (it == resources_.end()) resource = Resource{.status = 404, .body = "not found"};
        else resource = it->second;
    }
    for (auto waited = std::chrono::milliseconds(0); waited < resource.delay && !stopping_; waited += std::chrono::milliseconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (resource.gate.valid())
        while (!stopping_ && resource.gate.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {}

    const auto matches = [&](const char* header, const std::optional<std::string>& value) {
        const auto it = request.headers.find(header);
        return value && it != request.headers.end() && it->second == *value;
    };
    int status = resource.status;
    std::string body = resource.body;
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
    if (resource.behaviour == Resource::Behaviour::Stall) {
        send_all(fd, reply);  // headers without an end: the client waits for the rest
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (resource.behaviour == Resource::Behaviour::Endless) {
        if (!send_all(fd, reply + "\r\n")) return;
        while (!stopping_ && send_all(fd, body)) {}
        return;
    }
    if (resource.behaviour == Resource::Behaviour::Trickle) {
        if (!send_all(fd, reply + fmt::format("Content-Length: {}\r\n\r\n", body.size()))) return;
        for (std::size_t i = 0; i < body.size() && !stopping_ && send_all(fd, body.substr(i, 1)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    const std::size_t declared = body.size();
    if (resource.behaviour == Resource::Behaviour::Truncate) body.resize(body.size() / 2);
    reply += fmt::format("Content-Length: {}\r\n\r\n", declared);
    send_all(fd, reply + body);
}

}  // namespace tarvelo::testing
