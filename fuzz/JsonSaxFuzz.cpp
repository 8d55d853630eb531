// The fast JSON reader against the library's: the same answer and the same
// events, in the same order, for any text, whole or read in pieces.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz/FuzzTarget.hpp"
#include "platform/JsonSax.hpp"

using namespace quorvel;

namespace {

// Every event and its value on a line of one text.
class Events final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::string lines;

    bool null() override { return add("null", ""); }
    bool boolean(bool value) override { return add("bool", value ? "1" : "0"); }
    bool number_integer(number_integer_t value) override {
        return add("int", std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return add("unsigned", std::to_string(value));
    }
    // The hex form %a shows the double exactly: 0.5 becomes 0x1p-1, and a difference in the last
    // bit changes the line. The raw text is logged too, so both readers must pass on the same
    // source digits.
    bool number_float(number_float_t value, const string_t& raw) override {
        char text[32];
        std::snprintf(text, sizeof text, "%a", value);
        return add("float", std::string(text) + " " + raw);
    }
    bool string(string_t& value) override { return add("string", value); }
    bool binary(binary_t&) override { return add("binary", ""); }
    bool key(string_t& name) override { return add("key", name); }
    bool start_object(std::size_t size) override { return add("{", std::to_string(size)); }
    bool start_array(std::size_t size) override { return add("[", std::to_string(size)); }
    bool end_object() override { return add("}", ""); }
    bool end_array() override { return add("]", ""); }
    // Returns false without logging, so the fault's position and message are not compared, while
    // the events before it stay in lines and are.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // The length before the value keeps the log unambiguous: the key a gives "key 1:a", and a
    // value holding a newline cannot pass for two events. Returning true means that no event stops
    // a parse, only a fault in the text.
    bool add(const char* event, const std::string& value) {
        lines += event;
        lines += ' ';
        lines += std::to_string(value.size());
        lines += ':';
        lines += value;
        lines += '\n';
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    Events theirs, ours;
    bool theirAnswer = false;
    try {
        theirAnswer = nlohmann::json::sax_parse(text.begin(), text.end(), &theirs);
    } catch (const nlohmann::json::exception&) {
        theirAnswer = false;
    }
    const bool ourAnswer = json::saxParse(text, ours);
    if (ourAnswer != theirAnswer) {
        fuzz::fail("the same answer as the library's");
    }
    // Refused texts get here too, so both readers must have reported the same events up to the
    // fault.
    if (ours.lines != theirs.lines) {
        fuzz::fail("the same events as the library's");
    }
    // Read in pieces, of a size the text's length picks, a few bytes a read.
    Events pieces;
    std::size_t at = 0;
    // The last argument runs from 1 to 17: a text of 40 bytes gives 1 + 40 % 17 = 7.
    const bool pieceAnswer = json::saxParse(
        [&text, &at](char* into, std::size_t room) -> std::ptrdiff_t {
            // With enough room, a text of 12 bytes arrives as 5, 5, 2 and then 0 once nothing is
            // left.
            const std::size_t n = std::min({room, text.size() - at, std::size_t{5}});
            text.copy(into, n, at);
            at += n;
            return static_cast<std::ptrdiff_t>(n);
        },
        pieces, 1 + text.size() % 17);
    if (pieceAnswer != theirAnswer || pieces.lines != theirs.lines) {
        fuzz::fail("the same answer and events, read in pieces");
    }
    return 0;
}
