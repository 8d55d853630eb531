// What every fuzz target shares: its entry point, the input as text and a
// private scratch folder for the parsers that read a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quorvel::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A 0700 folder of this process below $TMPDIR (or /tmp), made on first use and
// removed when the process ends normally.
const std::string& scratchFolder();

// Replaces path's contents with text, making its folders. Aborts when it
// cannot, since an unwritten input would test nothing.
void writeFile(const std::string& path, std::string_view text);

// Aborts with the property that did not hold: the fuzzer keeps the input.
[[noreturn]] void fail(const char* property);

}  // namespace quorvel::fuzz
