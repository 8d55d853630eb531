/*
 * Times one HTTPS download and turns it into a speed sample if the bytes prove to be the expected
 * file. A static measure call creates a fresh probe, whose run sends the request; the response
 * handler accepts or refuses the head, then the data handler counts and hashes each chunk. Both
 * handlers record a refusal in the probe's state and stop the transfer, and run throws it
 * afterwards. Size, digest and duration are checked last, before the sample is returned.
 */
#include "core/NetworkSpeedProbe.hpp"

#include "core/BuildSettings.hpp"
#include "platform/Http.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

namespace {

constexpr const char* kInvalidResponse = "Invalid network probe response.";
constexpr const char* kDataLimit = "Network probe exceeded its data limit.";
constexpr const char* kUnverifiable = "Incomplete or unverifiable speed sample.";

// The host of an absolute URL as written ("" when there is none).
std::string hostOf(std::string_view url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return "";
    }
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    // A bracketed IPv6 address keeps its brackets, since its colons do not mark a port. Without a
    // closing bracket, npos + 1 wraps to 0 and the result is empty.
    if (!rest.empty() && rest.front() == '[') {
        return std::string(rest.substr(0, rest.find(']') + 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace

NetworkSpeedProbe::Endpoint::Endpoint() : host(build::kServiceHost) {}

// The result can be passed back in as hash, so folding a body chunk by chunk gives the same value
// as folding it whole.
std::uint64_t NetworkSpeedProbe::fold(std::uint64_t hash, std::string_view bytes) {
    // The bytes must be unsigned: a negative char would be sign-extended and disturb the high bits
    // of the hash.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string NetworkSpeedProbe::probeFile() {
    std::string out;
    out.reserve(kProbeSize);
    std::uint64_t state = 0x51756F7276656C21ULL;
    while (static_cast<std::int64_t>(out.size()) < kProbeSize) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (int i = 0; i < 8; ++i) {
            // Shifting emits the low byte first whatever the host's byte order; 262144 values of 8
            // bytes fill the size exactly.
            out.push_back(static_cast<char>((z >> (8 * i)) & 0xFF));
        }
    }
    return out;
}

DownloadSpeedSample NetworkSpeedProbe::measure() {
    return measure(Endpoint());
}

DownloadSpeedSample NetworkSpeedProbe::measure(const Endpoint& endpoint) {
    NetworkSpeedProbe probe;
    return probe.run(endpoint);
}

DownloadSpeedSample NetworkSpeedProbe::run(const Endpoint& endpoint) {
    http::Request request;
    // A fresh query value every time, so no cache on the way can answer.
    request.url =
        "https://" + endpoint.host + "/network-probe.bin?sample=" + Uuid::random().string();
    request.headers = {
        {"Accept-Encoding", "identity"},
        {"Cache-Control", "no-cache"},
        {"Range", "bytes=0-" + std::to_string(kProbeSize - 1)},
        {"User-Agent", "Quorvel network estimate"},
    };
    request.timeoutSeconds = 10;
    request.idleTimeoutSeconds = 8;
    // A redirect then reaches the response handler as a 3xx status and is refused there.
    request.followRedirects = false;
    request.maxBodyBytes = -1;  // the data handler enforces the probe size itself
    request.connectTo = endpoint.connectTo;
    request.caFile = endpoint.caFile;

    http::Handlers handlers;
    handlers.onResponse = [&](const http::ResponseHead& head) {
        std::optional<std::string> encoding = head.header("Content-Encoding");
        bool acceptable =
            (head.status == 200 || head.status == 206) && head.contentLength == kProbeSize &&
            hostOf(head.effectiveUrl) == endpoint.host && (!encoding || *encoding == "identity");
        if (!acceptable) {
            rejection_.emplace(kInvalidResponse);
            return false;
        }
        startedAt_ = std::chrono::steady_clock::now();
        return true;
    };
    handlers.onData = [&](std::string_view chunk) {
        // Checked before counting, so a chunk that crosses the limit is neither counted nor
        // hashed.
        std::int64_t total = received_ + static_cast<std::int64_t>(chunk.size());
        if (total > kProbeSize) {
            rejection_.emplace(kDataLimit);
            return false;
        }
        received_ = total;
        fingerprint_ = fold(fingerprint_, chunk);
        return true;
    };

    http::TransferTimes times;
    try {
        times = http::perform(request, handlers).second;
    } catch (const http::TransportError&) {
        // A refusal outranks the error that stopping the transfer caused.
        if (rejection_) {
            throw *rejection_;
        }
        throw;
    }
    // Covers a transfer that ends without throwing although a handler returned false.
    if (rejection_) {
        throw *rejection_;
    }
    // Leaves out connecting and waiting for the first byte: 1.2 s in total with 0.2 s to the first
    // byte counts as 1.0 s.
    if (times.totalSeconds > times.firstByteSeconds) {
        transferDuration_ = times.totalSeconds - times.firstByteSeconds;
    }
    if (received_ != kProbeSize || fingerprint_ != kExpectedDigest || !startedAt_) {
        throw ProbeError(kUnverifiable);
    }
    // Without usable transfer times, the clock started at the accepted response head is used; the
    // check above guarantees that startedAt_ is set.
    double duration =
        transferDuration_
            ? *transferDuration_
            : std::chrono::duration<double>(std::chrono::steady_clock::now() - *startedAt_).count();
    std::optional<DownloadSpeedSample> sample =
        DownloadSpeedSample::make(kProbeSize, duration, Date::now());
    if (!sample) {
        throw ProbeError(kUnverifiable);
    }
    return *sample;
}

}  // namespace quorvel
