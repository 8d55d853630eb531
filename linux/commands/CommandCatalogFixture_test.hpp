#pragma once

// Test fixture of the command catalog: a LinuxCommandCatalog::System whose
// every location lies in a temporary tree, fake tools that log their calls,
// and helpers to read rows. Included by the catalog's tests only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "linux/commands/LinuxCommandCatalog.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {

// Readable failure output for records.
inline void PrintTo(const CleanupRecord::Command& command, std::ostream* out) {
    *out << "{" << command.id << ", " << command.name << ", " << command.estimatedBytes << ", "
         << (command.succeeded ? "ok" : "failed") << ", "
         << (command.message ? "\"" + *command.message + "\"" : std::string("no message")) << "}";
}

}  // namespace quorvel

namespace quorvel::testing {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Every fake tool appends "<name>|<arg>|<arg>…" to the call log before it runs
// its body.
class CommandFixture : public ::testing::Test {
protected:
    CommandFixture() {
        system_.executable = [tools = tools_](std::string_view name) -> std::optional<std::string> {
            const std::string path = tools + "/" + std::string(name);
            if (::access(path.c_str(), X_OK) == 0) {
                return path;
            }
            return std::nullopt;
        };
        system_.aptArchives = home_.root() + "/var/cache/apt/archives";
        system_.aptGet = tools_ + "/apt-get";
        system_.pkexec = tools_ + "/pkexec";
        system_.snap = tools_ + "/snap";
        system_.snapStore = home_.root() + "/var/lib/snapd/snaps/";
        system_.flatpak = tools_ + "/flatpak";
        system_.installFolder = home_.root() + "/opt/quorvel-linux";
        makeFolders(tools_);
    }

    // A fake tool at tools/<name>; body is shell.
    std::string tool(const std::string& name, const std::string& body) const {
        return writeExecutable(
            tools_ + "/" + name,
            "{ printf '%s' '" + name +
                "'; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> '" + log() + "'\n" +
                body);
    }

    std::string log() const { return home_.root() + "/calls"; }
    std::vector<std::string> calls() const {
        return std::filesystem::exists(log()) ? splitLines(readFile(log()))
                                              : std::vector<std::string>{};
    }
    void clearCalls() const { std::filesystem::remove(log()); }

    // The installed privileged-clean.sh of this source tree in the fake
    // install folder, mode 0755 in a 0755 folder.
    std::string installPrivilegedScript() const {
        makeFolders(system_.installFolder);
        ::chmod(system_.installFolder.c_str(), 0755);
        const std::string script = system_.installFolder + "/privileged-clean.sh";
        std::filesystem::copy_file(rootScriptTestCopy("privileged-clean.sh"), script,
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(script.c_str(), 0755);
        return script;
    }

    TempHome home_;
    std::string tools_ = home_.root() + "/tools";
    LinuxCommandCatalog::System system_;
};

inline std::vector<std::string> ids(const std::vector<FileScanSnapshot>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.id());
    }
    return result;
}

inline const FileScanSnapshot* findRow(const std::vector<FileScanSnapshot>& rows,
                                       const std::string& id) {
    for (const auto& row : rows) {
        if (row.id() == id) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace quorvel::testing
