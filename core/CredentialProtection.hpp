#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

// The guard every deleting path consults: credential folders, anything inside
// them and every folder that contains one are never removed, judged both as
// written and with symbolic links resolved. All operations are pure apart from
// realpath and existence tests, never fail, and are safe from any thread.
struct CredentialProtection {
    // File names that count as credentials wherever they lie (exact match).
    static const std::set<std::string>& extraBasenames();

    // The path is a credential folder, lies inside one or contains one. Without
    // a home, it is inferred from a /home/<user> or /Users/<user> path, else the
    // current user's home is used.
    static bool isCredentialLocation(const std::string& path,
                                     const std::optional<std::string>& home = std::nullopt);

    // The credential folders of one home, as written and with their links
    // resolved, taken at one moment: a plan or a run tests every path it
    // touches against the same folders, and resolving them again for each
    // path costs dozens of system calls.
    struct Folders {
        std::string home;                   // standardized
        std::vector<std::string> written;   // prefixes(home)
        std::vector<std::string> resolved;  // each resolved, or as written when that fails
    };
    static Folders resolveFolders(const std::string& home);
    // isCredentialLocation(path, home) against known when the path's home
    // (given, or inferred as above) is known's; another home's folders are
    // resolved for the call.
    static bool isCredentialLocation(const std::string& path,
                                     const std::optional<std::string>& home, const Folders& known);
    // The same, with the path's resolution the caller already has: resolved
    // is what realpath gives for the standardized path (that path itself
    // where it does not resolve), so the test resolves nothing: a plan
    // resolves each of its items once.
    static bool isCredentialLocation(const std::string& path, const std::string& resolved,
                                     const std::optional<std::string>& home, const Folders& known);

    // realpath of the standardized path, or the standardized path when that fails.
    static std::string canonical(const std::string& path);

    // A file named "token" with a component "huggingface" somewhere in its path.
    static bool isHuggingFaceToken(const std::string& path);
    // The token itself, or the folder directly holding an existing token file.
    static bool shieldsHuggingFaceToken(const std::string& path);

    // Credential location, Hugging Face token, or (unless ignoreBasenames) a
    // last component in extraBasenames.
    static bool isProtectedPath(const std::string& path,
                                const std::optional<std::string>& home = std::nullopt,
                                bool ignoreBasenames = false);

    // The eight credential folders of that home, standardized.
    static std::vector<std::string> prefixes(const std::string& home);

    // "/home/<user>" or "/Users/<user>" for a path below one; nothing for other
    // paths or for user names that are empty, "Shared" or start with ".".
    static std::optional<std::string> inferredHome(const std::string& path);

private:
    static std::optional<std::string> real(const std::string& path);
    // The test of isCredentialLocation, with the folders of the path's home
    // (nothing resolved) or the resolved folders when they are that home's.
    static bool locationTest(const std::string& path, const std::string* resolvedPath,
                             const std::optional<std::string>& home, const Folders* known);
    static std::string standardize(const std::string& path);
    static bool covers(const std::string& a, const std::string& b);
};

}  // namespace quorvel
