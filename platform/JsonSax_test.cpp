/*
 * Runs saxParse and nlohmann's own sax_parse over the same texts and demands the same answer and
 * the same list of events. A Recorder turns the events of one parse into lines of text, and
 * expectSame compares the library's list with ours, first for the whole text and then for the text
 * read in pieces of many sizes. The tests feed it fixed documents, early stops and randomly
 * mangled documents. What the library does is the expected result, so a new document needs no
 * expected events beside it.
 */
#include "platform/JsonSax.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quorvel::json {
namespace {

// Every event as a line; it stops (answers false) at its stopAt-th event.
class Recorder final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The default is a count no parse reaches, so such a recorder never stops one.
    explicit Recorder(std::size_t stopAt = SIZE_MAX) : stopAt_(stopAt) {}
    std::vector<std::string> events;

    bool null() override { return add("null"); }
    bool boolean(bool value) override { return add(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override {
        return add("int " + std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return add("unsigned " + std::to_string(value));
    }
    bool number_float(number_float_t value, const string_t& raw) override {
        // Seventeen significant digits tell any two different doubles apart, so equal lines mean
        // equal values. The raw text is recorded too, which also compares the characters handed
        // over with the number.
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        return add("float " + std::string(text) + " " + raw);
    }
    bool string(string_t& value) override { return add("string " + value); }
    bool binary(binary_t&) override { return add("binary"); }
    bool key(string_t& name) override { return add("key " + name); }
    bool start_object(std::size_t size) override { return add("object " + std::to_string(size)); }
    bool start_array(std::size_t size) override { return add("array " + std::to_string(size)); }
    bool end_object() override { return add("end object"); }
    bool end_array() override { return add("end array"); }
    // Kept out of events on purpose: the library reports a fault here and ours does not, yet their
    // lists must stay equal. The flag lets expectSame check that ours never called it.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failed = true;
        return false;
    }
    bool failed = false;

private:
    bool add(std::string event) {
        // Stored before the count is tested, so the event that answers false is in the list as
        // well: with stopAt 3 the third event is recorded and refused. A parser that went on after
        // that would add a fourth and fail the comparison.
        events.push_back(std::move(event));
        return events.size() < stopAt_;
    }
    std::size_t stopAt_;
};

// The library's parse and ours give the same answer and the same events (the
// library's fault reports aside).
std::string hex(const std::string& text) {
    std::string out;
    char byte[4];
    // Unsigned, or a byte such as 0xC3 could be widened as a negative number and print as more
    // than the two digits byte has room for.
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x ", c);
        out += byte;
    }
    return out;
}

// The text read a few bytes at a time, in pieces of pieceBytes.
bool parseInPieces(const std::string& text, Recorder& sax, std::size_t pieceBytes) {
    std::size_t at = 0;
    return saxParse(
        [&text, &at](char* into, std::size_t room) -> std::ptrdiff_t {
            // Three bytes at most, however much room there is, so the parser must cope with short
            // reads. A text of 7 bytes comes as 3, 3, 1 and then 0, which tells its end.
            const std::size_t n = std::min({room, text.size() - at, std::size_t{3}});
            text.copy(into, n, at);
            at += n;
            return static_cast<std::ptrdiff_t>(n);
        },
        sax, pieceBytes);
}

// Whole and in pieces: small ones, which cut tokens at every place, and one
// the text's size, which ends only when the next read finds nothing.
void expectSame(const std::string& text, std::size_t stopAt = SIZE_MAX,
                std::size_t smallPieces = 12) {
    Recorder theirs(stopAt), ours(stopAt);
    const bool theirAnswer = nlohmann::json::sax_parse(text.begin(), text.end(), &theirs);
    const bool ourAnswer = saxParse(text, ours);
    EXPECT_EQ(ourAnswer, theirAnswer) << hex(text);
    EXPECT_EQ(ours.events, theirs.events) << hex(text);
    EXPECT_FALSE(ours.failed);
    // The empty text makes the first of these 0, so a piece size of zero has to work too.
    std::vector<std::size_t> sizes = {text.size(), text.size() + 1};
    for (std::size_t pieceBytes = 1; pieceBytes <= smallPieces; ++pieceBytes) {
        sizes.push_back(pieceBytes);
    }
    for (const std::size_t pieceBytes : sizes) {
        Recorder pieces(stopAt);
        EXPECT_EQ(parseInPieces(text, pieces, pieceBytes), theirAnswer)
            << hex(text) << " in pieces of " << pieceBytes;
        EXPECT_EQ(pieces.events, theirs.events) << hex(text) << " in pieces of " << pieceBytes;
    }
}

const std::vector<std::string>& documents() {
    // Built once and handed out by reference. The long integers lie on both sides of the 64-bit
    // limits: 18446744073709551615 fits an unsigned one, the next does not. Texts holding a NUL
    // are given with their length, as a bare literal would be cut there.
    static const std::vector<std::string> all = {
        R"({"rows":[{"id":"node.npm","isSelected":true,"patterns":["~/.npm"],"sizeBytes":4096,)"
        R"("project":{"isDependency":false,"path":"/w/a b/node_modules"}}],"savedAt":7.0025e8})",
        "  [1, -0, 0, -12, 12.5e-3, 1E+2, 18446744073709551615, 18446744073709551616, "
        "-9223372036854775808, -9223372036854775809, 1e-400, 123456789012345678901234567890] ",
        "\xEF\xBB\xBF{\"a\":null,\"b\":[true,false,{}],\"c\":{\"d\":[[]]}}",
        R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20AC\uD83D\uDE00", "\u0000"])",
        "[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF\"]", "\"text\"",
        "17", "null", "[]", "{}", " \t\r\n{ \"k\" : [ 1 , 2 ] } \n",
        // Refused, each for its own reason.
        "", "   ", "{", "}", "[1,]", "[,1]", "{,}", R"({"a":1,})", R"({"a" 1})", R"({1:2})", "[01]",
        "[-]", "[1.]", "[.5]", "[1e]", "[1e+]", "[+1]", "[1 2]", "1e400", "-1e400", "[tru]",
        "[nul]", "[truex]", "[True]", R"(["\x"])", R"(["\u12"])", R"(["\uD800"])",
        R"(["\uD800\u0041"])", R"(["\uDC00"])", "[\"a\x01\"]", "[\"\xC0\xAF\"]",
        "[\"\xE0\x80\x80\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xF5\"]",
        "[\"\xC3\"]", "[\"open", "{} {}", "{}x", "\xEF\xBB{}", "\xEF{}", std::string("[\0]", 3),
        std::string("[1,\0 2]", 7), "[1]]", "[[1]", R"({"a":{"b":1}}})", "\xEF\xBB\xBF"};
    return all;
}

TEST(JsonSax, GivesTheLibrarysEventsAndFaults) {
    for (const std::string& text : documents()) {
        expectSame(text);
    }
}

TEST(JsonSax, StopsWhereAnEventSaysStop) {
    const std::string& text = documents().front();
    // The first document gives 26 events, so each of these limits cuts its parse short. Another
    // text put at the front needs at least 19 for that to hold.
    for (std::size_t stopAt = 1; stopAt < 20; ++stopAt) {
        expectSame(text, stopAt);
    }
}

// Texts near the documents, a few bytes changed, removed or repeated.
TEST(JsonSax, AgreesWithTheLibraryOnMangledTexts) {
    // The NUL is added as a string of length one, because appending a literal stops at its first
    // NUL and would add nothing.
    const std::string interesting = std::string("\"\\{}[],:0123456789-+.eE tfnrul\x01\x1f\x7f") +
                                    "\x80\xbf\xc2\xc3\xdf\xe0\xed\xef\xf0\xf4\xf5\xff\xbb" +
                                    std::string(1, '\0');
    // The seed is fixed and the generator's raw numbers are used, so a failing text comes back on
    // the next run. A document added in the middle changes the mangled texts of those after it.
    std::mt19937 random(20240601);
    for (const std::string& seed : documents()) {
        for (int round = 0; round < 400; ++round) {
            std::string text = seed;
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int change = 0; change < changes; ++change) {
                // May be one past the last byte: an insertion there appends, while the other
                // changes test for it and do nothing.
                const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
                switch (random() % 4) {
                    case 0:
                        if (at < text.size()) {
                            text[at] = interesting[random() % interesting.size()];
                        }
                        break;
                    case 1:
                        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at),
                                    interesting[random() % interesting.size()]);
                        break;
                    case 2:
                        if (at < text.size()) {
                            // The count is cut at the text's end, so no check of the length is
                            // needed.
                            text.erase(at, 1 + random() % 3);
                        }
                        break;
                    default:
                        if (at < text.size()) {
                            // Repeats a stretch in front of itself: "[1,2]" at 1 with length 2
                            // becomes "[1,1,2]".
                            text.insert(at, text.substr(at, 1 + random() % 8));
                        }
                        break;
                }
            }
            // Three small sizes instead of twelve, as this runs for up to 400 texts per document.
            expectSame(text, SIZE_MAX, 3);
            if (::testing::Test::HasFailure()) {
                return;  // one mangled text tells; thousands would bury it
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::json
