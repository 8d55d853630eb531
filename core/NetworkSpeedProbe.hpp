#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/DownloadSpeedSample.hpp"

namespace quorvel {

// Measures the download speed with one HTTPS transfer of the 2 MiB probe file
// from our service ("/network-probe.bin"). Only a complete, unaltered transfer
// becomes a sample: the response must be 200 or 206 from the probe host,
// announce exactly the probe size, not be encoded, and the received bytes must
// hash to the probe file's digest.
class NetworkSpeedProbe {
public:
    static constexpr std::int64_t kProbeSize = 2'097'152;
    // 64-bit FNV-1a of probeFile(), the file the service serves.
    static constexpr std::uint64_t kExpectedDigest = 0x6e86bf352a91c3a1ULL;

    // A refusal of the probe, with its message for people.
    class ProbeError : public std::runtime_error {
    public:
        explicit ProbeError(const std::string& message) : std::runtime_error(message) {}
        std::string errorDescription() const { return what(); }
    };

    // Where the probe goes. Tests point the connection at a loopback server
    // and trust their own authority; the URL's host stays the probe host.
    struct Endpoint {
        std::string host;                        // our service host by default
        std::optional<std::string> connectTo{};  // "host:port" to connect to instead
        std::optional<std::string> caFile{};     // authorities to trust instead of the system's
        Endpoint();
    };

    // One transfer; blocks the calling task, and its cancellation cancels the
    // transfer. Throws ProbeError for a refused or unverifiable transfer and
    // the transport's http::TransportError (timeout, no connection,
    // cancellation) unchanged. Stores nothing.
    static DownloadSpeedSample measure();
    static DownloadSpeedSample measure(const Endpoint& endpoint);

    // The exact bytes of the probe file: 2 MiB of the SplitMix64 sequence
    // seeded with 0x51756F7276656C21, each value little-endian. The service
    // must serve this file.
    static std::string probeFile();
    // Running 64-bit FNV-1a (standard offset basis and prime).
    static constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
    static std::uint64_t fold(std::uint64_t hash, std::string_view bytes);

private:
    NetworkSpeedProbe() = default;
    DownloadSpeedSample run(const Endpoint& endpoint);

    std::int64_t received_ = 0;
    std::uint64_t fingerprint_ = kFnvOffsetBasis;
    std::optional<std::chrono::steady_clock::time_point> startedAt_;
    std::optional<double> transferDuration_;
    std::optional<ProbeError> rejection_;
};

}  // namespace quorvel
