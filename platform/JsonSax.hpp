#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::json {

// Drives sax over text as nlohmann::json::sax_parse(text, &sax) does: one
// value and then only white space or a NUL byte, which ends the text (a UTF-8
// byte order mark first is skipped),
// with the same events and values in the same order, and the same texts
// refused. It is several times faster on long texts, since it copies runs of
// plain characters whole. A fault calls no parse_error: the parse stops there
// and answers false, as it does when an event answers false.
bool saxParse(std::string_view text, nlohmann::json_sax<nlohmann::json>& sax);

}  // namespace quorvel::json
