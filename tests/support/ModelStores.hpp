#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

// "sha256:" followed by 64 copies of fill (a lower-case hexadecimal digit).
std::string ollamaDigest(char fill);

// An Ollama model store inside a temporary home, ".ollama/models" by default.
class OllamaStoreFixture {
public:
    explicit OllamaStoreFixture(const TempHome& home, std::string relative = ".ollama/models");

    const std::string& root() const { return root_; }
    // Writes the blob file of digest with bytes of data; returns its path.
    std::string blob(const std::string& digest, std::size_t bytes) const;
    std::string blobPath(const std::string& digest) const;
    // Writes a manifest naming config as its config digest and layers as its
    // layers, at manifests/<relative>; returns its path.
    std::string manifest(std::string_view relative, const std::string& config,
                         const std::vector<std::string>& layers) const;
    // A manifest file with the given text as it is.
    std::string rawManifest(std::string_view relative, std::string_view text) const;

private:
    const TempHome& home_;
    std::string relative_;
    std::string root_;
};

// A file of bytes of data (non-zero, so it takes real blocks); returns its path.
std::string writeData(const TempHome& home, std::string_view relative, std::size_t bytes);

}  // namespace quorvel::testing
