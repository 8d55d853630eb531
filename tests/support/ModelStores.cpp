/*
 * Builds a small Ollama model store on disk for tests: the constructor makes the blobs and
 * manifests folders, and the other methods write files into them without checking that a
 * manifest's digests have blobs.
 */
#include "tests/support/ModelStores.hpp"

#include <algorithm>

namespace quorvel::testing {

std::string ollamaDigest(char fill) {
    return "sha256:" + std::string(64, fill);
}

OllamaStoreFixture::OllamaStoreFixture(const TempHome& home, std::string relative)
    : home_(home), relative_(std::move(relative)), root_(home.mkdirs(relative_)) {
    home_.mkdirs(relative_ + "/blobs");
    home_.mkdirs(relative_ + "/manifests");
}

std::string OllamaStoreFixture::blobPath(const std::string& digest) const {
    std::string name = digest;
    // Blob files carry the digest with "-" for ":", so "sha256:aa" becomes blobs/sha256-aa.
    std::replace(name.begin(), name.end(), ':', '-');
    return root_ + "/blobs/" + name;
}

std::string OllamaStoreFixture::blob(const std::string& digest, std::size_t bytes) const {
    std::string path = blobPath(digest);
    // The content is filler and is not hashed, so only the name and size mean anything.
    writeFile(path, std::string(bytes, 'w'));
    return path;
}

std::string OllamaStoreFixture::manifest(std::string_view relative, const std::string& config,
                                         const std::vector<std::string>& layers) const {
    std::string text = R"({"schemaVersion":2,"config":{"digest":")" + config + R"("},"layers":[)";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // The comma goes before each layer but the first; no layers give "layers":[].
        text += (i > 0 ? "," : "") + std::string(R"({"mediaType":"application/x","digest":")") +
                layers[i] + R"("})";
    }
    text += "]}";
    return rawManifest(relative, text);
}

std::string OllamaStoreFixture::rawManifest(std::string_view relative,
                                            std::string_view text) const {
    return home_.write(relative_ + "/manifests/" + std::string(relative), text);
}

std::string writeData(const TempHome& home, std::string_view relative, std::size_t bytes) {
    return home.write(relative, std::string(bytes, 'd'));
}

}  // namespace quorvel::testing
