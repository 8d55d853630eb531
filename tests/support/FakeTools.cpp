#include "tests/support/FakeTools.hpp"

#include <cstdlib>

namespace quorvel::testing {

std::string writeExecutable(const std::string& path, std::string_view body) {
    std::string text;
    if (body.substr(0, 2) != "#!") {
        text = "#!/bin/sh\n";
    }
    text += body;
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    writeFile(path, text, 0755);
    return path;
}

FakeToolFolder::FakeToolFolder(std::string folder) : folder_(std::move(folder)) {
    makeFolders(folder_);
    const char* path = std::getenv("PATH");
    std::string value = folder_;
    if (path != nullptr && path[0] != '\0') {
        value += ":";
        value += path;
    }
    env_.set("PATH", value);
}

std::string FakeToolFolder::add(std::string_view name, std::string_view body) const {
    return writeExecutable(folder_ + "/" + std::string(name), body);
}

}  // namespace quorvel::testing
