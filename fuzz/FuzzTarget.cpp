/*
 * Gives the fuzz targets one scratch folder per process, writes inputs to files and turns a broken
 * property into an abort. The folder is made on the first request and its path stays the same
 * after that. Folder and file errors also end in fail, so no target runs on without its input.
 */
#include "fuzz/FuzzTarget.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::fuzz {

namespace {

class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base == '/' ? base : "/tmp") + "/quorvel-fuzz.XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real path only after this call.
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("a scratch folder can be made");
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& scratchFolder() {
    static Scratch scratch;
    return scratch.path();
}

void writeFile(const std::string& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing first flushes the buffer, so a late write error still shows in the check below.
    out.close();
    if (ec || !out) {
        fail("the input can be written to its file");
    }
}

void fail(const char* property) {
    std::fprintf(stderr, "fuzz: this does not hold: %s\n", property);
    std::abort();
}

}  // namespace quorvel::fuzz
