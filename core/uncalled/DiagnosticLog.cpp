#include "core/uncalled/DiagnosticLog.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace quorvel {

namespace {

struct Replacement {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString with;
};

Replacement compile(const char* pattern, const char* with) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    Replacement r{std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(
                      icu::UnicodeString::fromUTF8(pattern), 0, where, status)),
                  icu::UnicodeString::fromUTF8(with)};
    if (U_FAILURE(status)) {
        // The patterns are constants: a failure here is a programming error.
        std::abort();
    }
    return r;
}

// Compiled once; an ICU pattern may be shared by threads, each with its own
// matcher.
const std::vector<Replacement>& contentRules() {
    static const std::vector<Replacement> rules = [] {
        std::vector<Replacement> v;
        // An authorization scheme word and its credentials.
        v.push_back(compile(R"((?i)\b(?:bearer|basic)\s+[A-Za-z0-9._~+/=-]+)", "[credential]"));
        // The value after a credential-like key; key, quotes and separator stay.
        // A value already redacted above is taken whole, so no "]" is left over.
        v.push_back(compile(
            R"((?i)(?<![A-Za-z0-9_-])((?:["']?)(?:[A-Za-z0-9_-]*(?:token|password|passwd|secret|api[_-]?key|license[_-]?key|authorization))["']?\s*(?:[:=]|\s)\s*)(?:\[credential\]|"[^"]*"|'[^']*'|[^\s,;\]}]+))",
            "$1[credential]"));
        v.push_back(
            compile(R"((?i)\b[A-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", "[email]"));
        v.push_back(compile(R"((?i)\b[a-z][a-z0-9+.-]*://[^\s"'<>]+)", "[url]"));
        v.push_back(compile(R"([\x00-\x08\x0B\x0C\x0E-\x1F\x7F])", ""));
        v.push_back(compile(R"((\bargv=)([A-Za-z0-9._-]+).*)", "$1$2 [arguments omitted]"));
        return v;
    }();
    return rules;
}

const std::vector<Replacement>& pathRules() {
    static const std::vector<Replacement> rules = [] {
        std::vector<Replacement> v;
        v.push_back(compile(R"("(?:/|~/)[^"]*"|'(?:/|~/)[^']*')", "[path]"));
        v.push_back(compile(R"((?<![A-Za-z0-9])(?:~/|/)[^\r\n]*)", "[path]"));
        return v;
    }();
    return rules;
}

void applyAll(icu::UnicodeString& text, const std::vector<Replacement>& rules) {
    for (const auto& rule : rules) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(text, status));
        if (U_FAILURE(status)) {
            continue;
        }
        icu::UnicodeString replaced = matcher->replaceAll(rule.with, status);
        if (U_SUCCESS(status)) {
            text = replaced;
        }
    }
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Every occurrence of home becomes "~", except where the name goes on
// ("/home/u" inside "/home/user2"): shortening that would hide the rest of a
// path from the path rules ("~ser2").
std::string shortenHome(const std::string& text, std::string_view home) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(home, from);
        if (at == std::string::npos) {
            out.append(text, from, std::string::npos);
            return out;
        }
        std::size_t end = at + home.size();
        out.append(text, from, at - from);
        if (end < text.size() && isNameCharacter(text[end])) {
            out.append(home);
        } else {
            out += '~';
        }
        from = end;
    }
}

}  // namespace

std::string DiagnosticLog::redact(std::string_view line, std::string_view homeDirectory) {
    constexpr std::string_view kMarker = "[DEBUG]";
    if (auto at = line.find(kMarker); at != std::string_view::npos) {
        std::string out(line.substr(0, at + kMarker.size()));
        out += " [verbose detail omitted]";
        return out;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
    applyAll(text, contentRules());
    std::string shortened;
    text.toUTF8String(shortened);
    if (!homeDirectory.empty()) {
        shortened = shortenHome(shortened, homeDirectory);
    }
    text = icu::UnicodeString::fromUTF8(shortened);
    applyAll(text, pathRules());
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace quorvel
