#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A URL reference split by the generic syntax (RFC 3986), absolute or
// relative, with every part kept as written (still percent-encoded). Only
// ASCII text of the characters that syntax allows parses: no white space, no
// control characters, no "<>\"{}|\\^`", every "%" followed by two hexadecimal
// digits, a port of digits only.
struct Url {
    std::string text;                     // the whole reference as given
    std::optional<std::string> scheme;    // before the first ":", as written
    std::optional<std::string> user;      // present (maybe empty) when there is a "@"
    std::optional<std::string> password;  // after the first ":" of the user part
    std::optional<std::string> host;      // with its brackets for IPv6; only with "//"
    std::optional<std::string> port;      // digits, maybe empty ("host:")
    std::string path;
    std::optional<std::string> query;     // after "?", without it
    std::optional<std::string> fragment;  // after "#", without it

    // Nothing when text is empty or not a URL reference by the rules above.
    static std::optional<Url> parse(std::string_view text);

    // The path with its percent escapes decoded.
    std::string decodedPath() const;
    // The host in lower case ("" without one).
    std::string lowerHost() const;

    // "%XX" (upper-case hexadecimal) for every byte of text but the unreserved
    // characters (letters, digits, "-._~") and those in keep.
    static std::string percentEncoded(std::string_view text, std::string_view keep = "");
    // The reverse; nothing for a "%" not followed by two hexadecimal digits.
    static std::optional<std::string> percentDecoded(std::string_view text);

    friend bool operator==(const Url& a, const Url& b) { return a.text == b.text; }
};

}  // namespace quorvel
