/*
 * Performs blocking GETs with libcurl. HttpClient owns a share handle whose locks are mutexes kept
 * in Shared, so its threads share connections, DNS results and TLS sessions. Each get builds a
 * fresh easy handle from the limits, overrides and proxy settings read at its start. The body is
 * gathered by on_body under the size cap, validators by on_header and abort checks by on_progress.
 * The outcome is then mapped to an HttpResponse or an HttpFailure. HttpClientCell builds the
 * client lazily under its own mutex.
 */
#include "data/http_cache/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "common/environment.hpp"
#include "data/download_abort.hpp"
#include "data/download_limits.hpp"

namespace tarvelo::data {
namespace {

std::mutex overrides_mutex;
TransportOverrides transport_overrides;

TransportOverrides current_overrides() {
    std::lock_guard lock(overrides_mutex);
    return transport_overrides;
}

// If curl_global_init fails, the exception escapes call_once without marking it done, so the next
// HttpClient tries again.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl initialisation failed");
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A text made only of blanks gives an empty view. Otherwise the view runs from the first to the
// last non-blank: "  abc \r\n" gives "abc".
std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Names are tried in the given order, and an empty value counts as unset.
std::optional<std::string> first_set(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto value = env::get(name); value && !value->empty()) return value;
    return std::nullopt;
}

// The proxy for `url` from the environment (read here, under the environment
// lock, rather than by libcurl); "" means a direct connection.
std::string proxy_for(std::string_view url) {
    const bool https = lower(url.substr(0, 8)) == "https://";
    const auto scheme_proxy = https ? first_set({"https_proxy", "HTTPS_PROXY"}) : first_set({"http_proxy", "HTTP_PROXY"});
    if (scheme_proxy) return *scheme_proxy;
    // The lowercase name is tried before the uppercase one, then all_proxy. An empty result is
    // passed to libcurl as an explicit empty proxy, which means a direct connection.
    return first_set({"all_proxy", "ALL_PROXY"}).value_or("");
}

// Shared by the body and header callbacks of one transfer.
struct Transfer {
    HttpResponse response;
    std::size_t max_body_bytes = 0;
    bool too_large = false;
};

// Counts the decoded bytes: a small compressed body may expand without bound.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The remaining room is compared instead of body.size() + n, so the sum cannot overflow. For
    // example, with a limit of 100 and a 90-byte body, a chunk of 20 exceeds the 10 left and is
    // refused.
    if (n > transfer.max_body_bytes - transfer.response.body.size()) {
        transfer.too_large = true;
        // Returning this makes libcurl stop with a write error. too_large lets get report it as a
        // size failure.
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.response.body.append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& response = static_cast<Transfer*>(user)->response;
    const std::string_view line(data, size * count);
    // Each status line starts a new response, so only the final response's validators survive.
    if (line.starts_with("HTTP/")) {  // a new response (after a redirect): forget the previous validators
        response.etag.reset();
        response.last_modified.reset();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Header names are matched in lowercase and values are trimmed, which drops the CRLF. If a
        // header repeats, the last value wins.
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string value(trim(line.substr(colon + 1)));
        if (name == "etag") response.etag = value;
        if (name == "last-modified") response.last_modified = value;
    }
    return size * count;
}

// libcurl calls this at least once a second, even while the peer is silent.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return downloads_aborted() ? 1 : 0; }

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// The share handle and the locks libcurl asks for around shared data.
struct HttpClient::Shared {
    CURLSH* share = nullptr;
    // One mutex per kind of shared data, indexed by its curl_lock_data value. The access kind is
    // ignored, so shared access is exclusive too.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

HttpClient::HttpClient() : shared_(std::make_unique<Shared>()) {
    global_init();
    shared_->share = curl_share_init();
    if (!shared_->share) throw std::runtime_error("cannot create the HTTP client");
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // shared_ points to heap memory, so this address stays the same for as long as the client
    // lives.
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
        curl_share_setopt(shared_->share, CURLSHOPT_SHARE, data);
}

// Each get frees its easy handle before returning.
HttpClient::~HttpClient() { curl_share_cleanup(shared_->share); }

std::expected<HttpResponse, HttpFailure> HttpClient::get(const std::string& url,
                                                          const ConditionalRequest& conditional) const {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(HttpFailure{"cannot create an HTTP transfer"});
    CURL* h = easy.get();
    // The limits, proxy settings and overrides are read once here, so a change during the transfer
    // does not affect it.
    const DownloadLimits limits = download_limits();
    const bool https = lower(std::string_view(url).substr(0, 8)) == "https://";
    const std::string proxy = proxy_for(url);
    const std::string no_proxy = first_set({"no_proxy", "NO_PROXY"}).value_or("");
    const TransportOverrides overrides = current_overrides();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    // curl_slist_append returns the head, which is the same pointer once the list exists.
    // Releasing first keeps reset from freeing the list it is handed. On a null return, the old
    // list stays and that header is just not sent.
    auto add_header = [&](const std::string& line) {
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (list) {
            (void)headers.release();
            headers.reset(list);
        }
    };
    if (conditional.etag) add_header("If-None-Match: " + *conditional.etag);
    if (conditional.last_modified) add_header("If-Modified-Since: " + *conditional.last_modified);

    Transfer transfer;
    transfer.max_body_bytes = limits.max_body_bytes;
    std::array<char, CURL_ERROR_SIZE> error{};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
    // Keeps libcurl from using signals for timeouts, which is needed when transfers run on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never downgrades an HTTPS download to plain HTTP.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect loop fails after ten hops instead of running forever.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Verifies the peer's certificate and its host name, and allows no TLS version below 1.2.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    std::unique_ptr<curl_slist, ListDeleter> connect_to;
    // If the list cannot be built, the transfer connects to the URL's own host.
    if (!overrides.connect_to.empty()) connect_to.reset(curl_slist_append(nullptr, overrides.connect_to.c_str()));
    if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    if (!overrides.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, overrides.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transfer_deadline.count()));
    // Refuses a declared length over the limit before any byte of the body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    // An empty string offers every encoding libcurl supports, and libcurl decodes the body before
    // on_body sees it.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "tarvelo-data/1");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    // on_progress is called only when progress reporting is on.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(h);
    // A body over the limit is the server's answer, so answered is true and the caller classes it
    // as a bad answer.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(
            HttpFailure{fmt::format("the response is larger than the limit of {} bytes", limits.max_body_bytes), true});
    // libcurl's timer may fire up to a millisecond before ours reads the deadline.
    const bool deadline_reached =
        std::chrono::steady_clock::now() - started + std::chrono::milliseconds(10) >= limits.transfer_deadline;
    if (code == CURLE_OPERATION_TIMEDOUT && deadline_reached)
        return std::unexpected(HttpFailure{
            fmt::format("the transfer did not finish within the deadline of {} ms", limits.transfer_deadline.count())});
    if (code != CURLE_OK) {
        // libcurl leaves the buffer empty for some errors, so the code's generic text is used
        // instead.
        const std::string_view detail(error.data());
        return std::unexpected(HttpFailure{detail.empty() ? std::string(curl_easy_strerror(code)) : std::string(detail)});
    }
    // This is the status of the final response after redirects. Every status, error statuses
    // included, is returned as a response.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

void set_transport_overrides(const TransportOverrides& overrides) {
    std::lock_guard lock(overrides_mutex);
    transport_overrides = overrides;
}

// The first caller builds the client under the mutex. Later callers get the same client, valid for
// as long as the cell lives.
HttpClient& HttpClientCell::client() {
    std::lock_guard lock(mutex_);
    if (!client_) client_ = std::make_unique<HttpClient>();
    return *client_;
}

}  // namespace tarvelo::data
