// A URL reference, as links from the network and the settings are read.
#include <string>

#include "fuzz/FuzzTarget.hpp"
#include "platform/Url.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    // The calls inside are made only so that a crash in them shows; their results are dropped.
    if (auto url = Url::parse(text)) {
        (void)url->decodedPath();
        (void)url->lowerHost();
        // Parses the text kept in the result, not the input, so that text alone must carry all
        // five parts.
        auto again = Url::parse(url->text);
        if (!again || again->scheme != url->scheme || again->host != url->host ||
            again->path != url->path || again->query != url->query ||
            again->fragment != url->fragment) {
            fuzz::fail("a parsed reference parses again into the same parts");
        }
    }
    (void)Url::percentDecoded(text);
    // The text is arbitrary bytes, so the round trip must also hold for a lone "%" or a NUL.
    const std::string encoded = Url::percentEncoded(text);
    if (Url::percentDecoded(encoded) != std::string(text)) {
        fuzz::fail("percent decoding gives back what was encoded");
    }
    if (!text.empty() && !Url::parse(encoded)) {
        fuzz::fail("an encoded text is a reference");
    }
    return 0;
}
