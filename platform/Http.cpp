/*
 * Makes one blocking HTTP request through libcurl and turns its outcome into a response head or a
 * TransportError. perform checks the address, sets up an easy handle and runs it; meanwhile curl
 * calls onHeader, onBody and onProgress, which share one Exchange on perform's stack. onHeader
 * gathers the head, onBody passes it on before the first body bytes, and onProgress ends cancelled
 * or stalled transfers. Where curl's result code would not tell why a callback ended the transfer,
 * a flag in the Exchange does, and failWith reads it first. fetch wraps perform to collect the
 * body in memory.
 */
#include "platform/Http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/Text.hpp"
#include "platform/Url.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel::http {

namespace {

// libcurl and the two dozen libraries it needs are loaded on the first
// request rather than at every program start, which most runs of the
// programs never make.
struct CurlLibrary {
    // A null easyInit marks the whole table as unusable. perform tests only that pointer, so a
    // failure in loadCurl must leave it null and put the reason in failure.
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    std::string failure;  // why it could not be loaded
};

// The cast takes its type from the member passed in, and the compiler cannot check it against
// name, so the two must belong together. False when the library has no such symbol.
template <class Function>
bool bindSymbol(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

CurlLibrary loadCurl() {
    CurlLibrary lib;
    // Never unloaded: curl keeps global state for the life of the process.
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        lib.failure = error != nullptr ? error : "libcurl.so.4 not found";
        return lib;
    }
    if (!bindSymbol(handle, "curl_global_init", lib.globalInit) ||
        !bindSymbol(handle, "curl_easy_init", lib.easyInit) ||
        !bindSymbol(handle, "curl_easy_cleanup", lib.easyCleanup) ||
        !bindSymbol(handle, "curl_easy_setopt", lib.easySetopt) ||
        !bindSymbol(handle, "curl_easy_perform", lib.easyPerform) ||
        !bindSymbol(handle, "curl_easy_getinfo", lib.easyGetinfo) ||
        !bindSymbol(handle, "curl_easy_strerror", lib.easyStrerror) ||
        !bindSymbol(handle, "curl_slist_append", lib.slistAppend) ||
        !bindSymbol(handle, "curl_slist_free_all", lib.slistFreeAll)) {
        lib.failure = "libcurl.so.4 lacks a function this program calls";
        lib.easyInit = nullptr;
        return lib;
    }
    // curl's global setup has to precede the first easy handle. easyStrerror is already bound
    // here, so a failure can be put into words.
    if (CURLcode code = lib.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        lib.failure = lib.easyStrerror(code);
        lib.easyInit = nullptr;
    }
    return lib;
}

const CurlLibrary& curlLibrary() {
    // Initialised once even when several threads make their first request together; the others
    // wait. A failed load is kept too, so later requests fail with the same reason and do not try
    // again.
    static const CurlLibrary lib = loadCurl();
    return lib;
}

// Line ends are stripped only at the back, so a bare "\r\n" shrinks to nothing, which is how
// onHeader recognises the end of a header block. The result points into text and owns nothing.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::asciiLowercase(text.substr(0, prefix.size())) == text::asciiLowercase(prefix);
}

// Content-Length as announced: -1 when absent, malformed or contradictory.
std::int64_t announcedLength(const Headers& headers) {
    std::int64_t length = -1;
    for (const auto& [name, value] : headers) {
        if (name != "content-length") {
            continue;
        }
        // Eighteen digits reach at most 999,999,999,999,999,999, which fits in 64 signed bits, so
        // the sum below cannot overflow.
        if (value.empty() || value.size() > 18) {
            return -1;
        }
        std::int64_t parsed = 0;
        for (char c : value) {
            if (c < '0' || c > '9') {
                return -1;
            }
            parsed = parsed * 10 + (c - '0');
        }
        // Repeated headers are accepted while they agree: 5 and 5 give 5, but 5 and 6 give -1.
        if (length >= 0 && parsed != length) {
            return -1;
        }
        length = parsed;
    }
    return length;
}

// State of one perform call, which the callbacks get back through their user pointer. It borrows
// lib, curl and handlers, so these must outlive the transfer.
struct Exchange {
    const CurlLibrary* lib = nullptr;
    CURL* curl = nullptr;
    const Handlers* handlers = nullptr;
    // Negative means no limit; zero refuses the first body byte.
    std::int64_t maxBodyBytes = 0;

    // Header lines of the block being read, copied to head when its blank line arrives.
    Headers pending;
    ResponseHead head;
    bool headComplete = false;
    bool headDelivered = false;
    bool refused = false;
    bool tooLarge = false;
    std::int64_t received = 0;

    // Idle timeout: curl's own low-speed check averages over several
    // seconds, so a trickle would hide a stall.
    double idleSeconds = 0;
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastDownloaded = 0, lastUploaded = 0;
    bool idle = false;

    // The head goes to the caller once, before the first body byte or at the
    // end; interim (1xx) blocks and redirects that curl follows are skipped.
    bool deliverHead() {
        if (headDelivered) {
            return true;
        }
        // Set before the call, so onResponse runs at most once whatever it answers.
        headDelivered = true;
        if (handlers->onResponse && !handlers->onResponse(head)) {
            refused = true;
            return false;
        }
        return true;
    }
};

// curl hands over one header line per call, without a NUL at its end. A status line starts a new
// block and drops what was gathered, a blank line closes the block, and other lines are split at
// their first colon. Names are lowercased here, which announcedLength and ResponseHead::header
// rely on. Returning anything but length would make curl abort.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    if (startsWith(line, "HTTP/")) {
        exchange->pending.clear();
        exchange->headComplete = false;
    } else if (trimmed(line).empty()) {
        long status = 0;
        exchange->lib->easyGetinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status);
        // A 1xx block leaves head alone. Each later block overwrites it, so after a followed
        // redirect, 302 then 200, head describes the 200.
        if (status >= 200 || status == 0) {
            char* url = nullptr;
            exchange->lib->easyGetinfo(exchange->curl, CURLINFO_EFFECTIVE_URL, &url);
            exchange->head.status = status;
            exchange->head.headers = exchange->pending;
            exchange->head.effectiveUrl = url ? url : "";
            exchange->head.contentLength = announcedLength(exchange->pending);
            exchange->headComplete = true;
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        exchange->pending.emplace_back(text::asciiLowercase(trimmed(line.substr(0, colon))),
                                       std::string(trimmed(line.substr(colon + 1))));
    }
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    // Returning 0 for a non-empty chunk makes curl stop with a write error; the flag set
    // beforehand tells failWith the real reason.
    if (!exchange->deliverHead()) {
        return 0;
    }
    // Checked before the chunk is counted or passed on, so onData gets nothing of a chunk that
    // crosses the limit. With a limit of 10 and 8 received, 2 more bytes pass, while 3 set
    // tooLarge.
    if (exchange->maxBodyBytes >= 0 &&
        exchange->received + static_cast<std::int64_t>(length) > exchange->maxBodyBytes) {
        exchange->tooLarge = true;
        return 0;
    }
    exchange->received += static_cast<std::int64_t>(length);
    if (exchange->handlers->onData && !exchange->handlers->onData(std::string_view(data, length))) {
        exchange->refused = true;
        return 0;
    }
    return length;
}

// Called at least about once a second, also while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* exchange = static_cast<Exchange*>(user);
    // No flag is needed here: a non-zero return becomes CURLE_ABORTED_BY_CALLBACK, which failWith
    // reports as cancelled once idle is ruled out.
    if (rt::isCancelled()) {
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    // Progress in either direction restarts the idle clock. With idleSeconds at 30, counters that
    // stay the same for 30 seconds end the transfer; zero or less turns the check off.
    if (downloaded != exchange->lastDownloaded || uploaded != exchange->lastUploaded) {
        exchange->lastDownloaded = downloaded;
        exchange->lastUploaded = uploaded;
        exchange->lastActivity = now;
    } else if (exchange->idleSeconds > 0 &&
               std::chrono::duration<double>(now - exchange->lastActivity).count() >=
                   exchange->idleSeconds) {
        exchange->idle = true;
        return 1;
    }
    return 0;
}

[[noreturn]] void failWith(CURLcode code, const Exchange& exchange, const char* detail) {
    using Kind = TransportError::Kind;
    // The flags come before code because curl gives one code for different reasons: a refusal and
    // an oversized body both end as a write error, idleness and cancellation both as an aborted
    // callback.
    if (exchange.refused) {
        throw TransportError(Kind::refused, "The response was refused.");
    }
    if (exchange.tooLarge) {
        throw TransportError(Kind::tooLarge, "The server sent more data than expected.");
    }
    if (exchange.idle) {
        throw TransportError(Kind::timedOut, "The request timed out.");
    }
    switch (code) {
        case CURLE_ABORTED_BY_CALLBACK:
            throw TransportError(Kind::cancelled, "The request was cancelled.");
        case CURLE_OPERATION_TIMEDOUT:
            throw TransportError(Kind::timedOut, "The request timed out.");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            throw TransportError(Kind::cannotConnect, "Could not connect to the server.");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            throw TransportError(Kind::insecure,
                                 "A secure connection to the server could not be made.");
        // An unsupported protocol counts as a redirect problem because perform has already checked
        // the scheme of the first address itself.
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:
            throw TransportError(Kind::redirect, "The server redirected the request.");
        default:
            break;
    }
    // detail is perform's error buffer, still empty when curl wrote nothing; curl's general text
    // for code is used then.
    std::string message = "The network request failed (";
    message += detail && *detail ? detail : exchange.lib->easyStrerror(code);
    message += ").";
    throw TransportError(Kind::other, message);
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curlLibrary().easyCleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curlLibrary().slistFreeAll(list); }
};

}  // namespace

TransportError::TransportError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

// name may be in any case, as the stored names are lowercase. The first of several equal headers
// wins, and a header that is present but empty gives an empty string, not nothing.
std::optional<std::string> ResponseHead::header(std::string_view name) const {
    std::string wanted = text::asciiLowercase(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

std::pair<ResponseHead, TransferTimes> perform(const Request& request, const Handlers& handlers) {
    using Kind = TransportError::Kind;
    // Address and cancellation are checked before curlLibrary is called, so a request turned down
    // here does not load libcurl.
    bool https = startsWith(request.url, "https://");
    if (!https && !(request.allowPlainHttp && startsWith(request.url, "http://"))) {
        throw TransportError(Kind::insecure, "Only secure (https) addresses are allowed.");
    }
    if (rt::isCancelled()) {
        throw TransportError(Kind::cancelled, "The request was cancelled.");
    }
    const CurlLibrary& lib = curlLibrary();
    if (lib.easyInit == nullptr) {
        throw TransportError(Kind::other,
                             "The network library could not be loaded (" + lib.failure + ").");
    }
    std::unique_ptr<CURL, CurlDeleter> curl(lib.easyInit());
    if (!curl) {
        throw TransportError(Kind::other, "The network request failed (no transfer handle).");
    }
    CURL* c = curl.get();
    Exchange exchange;
    exchange.lib = &lib;
    exchange.curl = c;
    exchange.handlers = &handlers;
    exchange.maxBodyBytes = request.maxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {};

    const char* protocols = request.allowPlainHttp ? "http,https" : "https";
    lib.easySetopt(c, CURLOPT_URL, request.url.c_str());
    lib.easySetopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    lib.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    lib.easySetopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    // A sixth redirect ends in CURLE_TOO_MANY_REDIRECTS. With followRedirects off, a 3xx answer
    // reaches the caller as an ordinary response.
    lib.easySetopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    lib.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.caFile) {
        lib.easySetopt(c, CURLOPT_CAINFO, request.caFile->c_str());
        // Without this, curl's default folder of CA certificates would still be consulted beside
        // caFile.
        lib.easySetopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Both settings are needed to leave out proxies named in the environment as well as a
    // configured one.
    if (!request.useProxy) {
        lib.easySetopt(c, CURLOPT_NOPROXY, "*");
        lib.easySetopt(c, CURLOPT_PROXY, "");
    }
    // curl keeps only the pointer to a list, so connectTo and headerList below must live until
    // easyPerform returns.
    std::unique_ptr<curl_slist, ListDeleter> connectTo;
    if (request.connectTo) {
        // The empty host and port before the target match every connection: "localhost:8443"
        // becomes "::localhost:8443". Only the connection goes there; the Host header and the
        // certificate check still use the host of the URL.
        std::string entry = "::" + *request.connectTo;
        connectTo.reset(lib.slistAppend(nullptr, entry.c_str()));
        lib.easySetopt(c, CURLOPT_CONNECT_TO, connectTo.get());
    }
    // Rounded up and kept at 1 ms or more, as curl takes a total timeout of 0 for no limit: 0
    // seconds gives 1 ms, 1.2345 seconds gives 1235 ms. The upper bound gives 1,000,000,000 ms,
    // which fits even a 32-bit long.
    long timeoutMs =
        static_cast<long>(std::ceil(std::clamp(request.timeoutSeconds, 0.001, 1e6) * 1000));
    lib.easySetopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    lib.easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    exchange.idleSeconds = request.idleTimeoutSeconds;
    // The idle clock starts here; left at its default, the first onProgress call could already see
    // a stall.
    exchange.lastActivity = std::chrono::steady_clock::now();

    std::unique_ptr<curl_slist, ListDeleter> headerList;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        headerList.reset(lib.slistAppend(headerList.release(), line.c_str()));
    }
    if (headerList) {
        lib.easySetopt(c, CURLOPT_HTTPHEADER, headerList.get());
    }
    if (request.method == "HEAD") {
        lib.easySetopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || request.body) {
        // Setting POSTFIELDS makes curl send a POST, so other methods, including a GET with a
        // body, need their name put back.
        if (request.method != "POST") {
            lib.easySetopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        // curl reads the body from the request during the transfer.
        static const std::string kNoBody;
        const std::string& body = request.body ? *request.body : kNoBody;
        // The explicit size lets a body holding NUL bytes go out whole, where curl would otherwise
        // measure it with strlen.
        lib.easySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        lib.easySetopt(c, CURLOPT_POSTFIELDS, body.data());
    }

    lib.easySetopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    lib.easySetopt(c, CURLOPT_HEADERDATA, &exchange);
    lib.easySetopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    lib.easySetopt(c, CURLOPT_WRITEDATA, &exchange);
    // curl calls onProgress only with its progress switch on; without this neither cancellation
    // nor the idle timeout would work.
    lib.easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    lib.easySetopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    lib.easySetopt(c, CURLOPT_XFERINFODATA, &exchange);
    lib.easySetopt(c, CURLOPT_ERRORBUFFER, errorText);

    CURLcode code = lib.easyPerform(c);
    // A response without body bytes, such as one to HEAD, never reached onBody, so its head is
    // delivered now. If onResponse refuses it, the substitute code leads into failWith, which
    // finds refused set.
    if (code == CURLE_OK && !exchange.deliverHead()) {
        code = CURLE_WRITE_ERROR;
    }
    if (code != CURLE_OK) {
        failWith(code, exchange, errorText);
    }
    TransferTimes times;
    curl_off_t firstByte = 0, total = 0;
    lib.easyGetinfo(c, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
    lib.easyGetinfo(c, CURLINFO_TOTAL_TIME_T, &total);
    // curl reports these times in microseconds: 1,500,000 becomes 1.5 seconds.
    times.firstByteSeconds = double(firstByte) / 1e6;
    times.totalSeconds = double(total) / 1e6;
    return {exchange.head, times};
}

// Sets no onResponse, so an error status such as 404 comes back as a normal Response; only
// transport failures throw. The request's maxBodyBytes bounds the memory used, as onBody checks it
// before each append.
Response fetch(const Request& request) {
    Response response;
    Handlers handlers;
    handlers.onData = [&](std::string_view chunk) {
        response.body.append(chunk);
        return true;
    };
    response.head = perform(request, handlers).first;
    return response;
}

std::string escape(std::string_view text) {
    return Url::percentEncoded(text);
}

}  // namespace quorvel::http
