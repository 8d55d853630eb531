#pragma once

#include <cstddef>
#include <functional>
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

// Puts up to room bytes of a text at into and answers how many: 0 at the
// text's end, less than 0 when it cannot read.
using ReadSome = std::function<std::ptrdiff_t(char* into, std::size_t room)>;

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The same over a text read a piece at a time: it holds a piece (more only
// while one string or number is longer), never the whole text, and stops
// reading where the parse ends. False also when a read fails.
bool saxParse(const ReadSome& read, nlohmann::json_sax<nlohmann::json>& sax,
              std::size_t pieceBytes = kPieceBytes);

// The same over the bytes read from fd to its end, at most maxBytes of them.
// False also when a read fails or there are more: error is then its errno
// (EFBIG for more), else 0.
bool saxParse(int fd, std::size_t maxBytes, nlohmann::json_sax<nlohmann::json>& sax, int& error);

}  // namespace quorvel::json
