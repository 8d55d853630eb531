#include "platform/Url.hpp"

#include "platform/Text.hpp"

namespace quorvel {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Unreserved, reserved and "%" (checked for its digits separately).
bool isUrlCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) {
        return true;
    }
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':  // unreserved
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':  // gen-delims
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':  // sub-delims
        case '%':
            return true;
        default:
            return false;
    }
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) {
        return false;
    }
    for (char c : scheme) {
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

bool validHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!(text::hexDigitValue(c) >= 0 || c == ':' || c == '.')) {
                return false;
            }
        }
        return true;
    }
    for (char c : host) {
        if (c == '[' || c == ']' || c == ':' || c == '@' || c == '/' || c == '?' || c == '#') {
            return false;
        }
    }
    return true;
}

// text with its escapes decoded. A malformed "%" makes it nothing when
// strict, else it stays as written.
std::optional<std::string> decodeEscapes(std::string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            int high = i + 2 < text.size() ? text::hexDigitValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? text::hexDigitValue(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
            if (strict) {
                return std::nullopt;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!isUrlCharacter(c)) {
            return std::nullopt;
        }
        if (c == '%' && (i + 2 >= text.size() || text::hexDigitValue(text[i + 1]) < 0 ||
                         text::hexDigitValue(text[i + 2]) < 0)) {
            return std::nullopt;
        }
    }
    Url url;
    url.text = std::string(text);
    std::string_view rest = text;

    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
        if (url.fragment->find('#') != std::string::npos) {
            return std::nullopt;
        }
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // A scheme ends at the first ":" that comes before any "/".
    if (std::size_t colon = rest.find(':');
        colon != std::string_view::npos && colon < rest.find('/')) {
        if (!validScheme(rest.substr(0, colon))) {
            return std::nullopt;
        }
        url.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view info = authority.substr(0, at);
            authority = authority.substr(at + 1);
            if (std::size_t colon = info.find(':'); colon != std::string_view::npos) {
                url.user = std::string(info.substr(0, colon));
                url.password = std::string(info.substr(colon + 1));
            } else {
                url.user = std::string(info);
            }
        }
        std::string_view host = authority;
        std::size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos &&
            (authority.front() != '[' || portColon > authority.rfind(']'))) {
            host = authority.substr(0, portColon);
            std::string_view port = authority.substr(portColon + 1);
            for (char c : port) {
                if (!isDigit(c)) {
                    return std::nullopt;
                }
            }
            url.port = std::string(port);
        }
        if (!validHost(host)) {
            return std::nullopt;
        }
        url.host = std::string(host);
    }
    if (rest.find('[') != std::string_view::npos || rest.find(']') != std::string_view::npos) {
        return std::nullopt;
    }
    url.path = std::string(rest);
    return url;
}

std::string Url::decodedPath() const {
    // A parsed path holds only well-formed escapes; a malformed one in a path
    // set by hand stays as it is.
    return *decodeEscapes(path, /*strict=*/false);
}

std::string Url::lowerHost() const {
    std::string out = host.value_or("");
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string Url::percentEncoded(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool unreserved = isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> Url::percentDecoded(std::string_view text) {
    return decodeEscapes(text, /*strict=*/true);
}

}  // namespace quorvel
