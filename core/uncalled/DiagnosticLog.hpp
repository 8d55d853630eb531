#pragma once

#include <string>
#include <string_view>

namespace quorvel {

struct DiagnosticLog {
    // One diagnostics line made fit to share: a line with "[DEBUG]" keeps only
    // its text up to the marker, followed by " [verbose detail omitted]";
    // otherwise credentials (authorization schemes and the values of
    // token/password/secret/key-like fields) become "[credential]", e-mail
    // addresses "[email]", URLs "[url]", control characters other than tab
    // and line breaks go, an argument vector keeps only its program
    // ("argv=prog [arguments omitted]"), the home folder becomes "~", and
    // quoted paths and everything from an unquoted path to the end of the
    // line become "[path]".
    static std::string redact(std::string_view line, std::string_view homeDirectory);
};

}  // namespace quorvel
