/*
 * Decides whether a path touches a place that holds credentials: a listed folder of a home, a
 * token file under a huggingface folder, or a file with one of a few names. Locations are tested
 * in two forms, as written and as realPath resolves them, against folder lists kept in the same
 * two forms. Those lists can be made once with resolveFolders and passed in for many paths;
 * locationTest makes its own when none are given or they belong to another home. The
 * isCredentialLocation overloads differ only in how much they leave locationTest to work out.
 */
#include "core/CredentialProtection.hpp"

#include <sys/stat.h>

#include "platform/Paths.hpp"

namespace quorvel {

namespace {
// Each begins with a slash because prefixes appends it directly to the home folder: /home/u gives
// /home/u/.ssh.
constexpr const char* kCredentialSuffixes[] = {
    "/.ssh",
    "/.gnupg",
    "/.aws",
    "/.azure",
    "/.kube",
    "/.config/gcloud",
    "/Library/Keychains",
    "/.local/share/keyrings",
};
}  // namespace

// Matched against the whole last component of a path, in whatever folder the file lies. The set is
// made on the first call and lives until the program ends, so the reference stays valid.
const std::set<std::string>& CredentialProtection::extraBasenames() {
    static const std::set<std::string> names = {
        ".netrc",
        ".npmrc",
        ".pypirc",
        "token",
        "credentials.db",
        "access_tokens.db",
        "application_default_credentials.json",
    };
    return names;
}

std::optional<std::string> CredentialProtection::real(const std::string& path) {
    return paths::realPath(path);
}

std::string CredentialProtection::standardize(const std::string& path) {
    return paths::standardize(path);
}

// Works both ways: a path inside a credential folder matches, and so does a folder that contains
// one. With /home/u/.ssh listed, /home/u itself is covered, since acting on it would reach the
// folder within.
bool CredentialProtection::covers(const std::string& a, const std::string& b) {
    return a == b || paths::isInside(a, b) || paths::isInside(b, a);
}

std::vector<std::string> CredentialProtection::prefixes(const std::string& home) {
    std::string base = standardize(home);
    std::vector<std::string> out;
    for (const char* suffix : kCredentialSuffixes) {
        out.push_back(standardize(base + suffix));
    }
    return out;
}

std::optional<std::string> CredentialProtection::inferredHome(const std::string& path) {
    auto parts = paths::components(standardize(path));
    // The size test comes first and guards the indexes after it. /home/u/a splits into /, home, u
    // and a, and gives /home/u.
    if (parts.size() < 3 || parts[0] != "/" || (parts[1] != "Users" && parts[1] != "home")) {
        return std::nullopt;
    }
    const std::string& user = parts[2];
    if (user.empty() || user == "Shared" || user == "." || user == ".." || user[0] == '.') {
        return std::nullopt;
    }
    return "/" + parts[1] + "/" + user;
}

CredentialProtection::Folders CredentialProtection::resolveFolders(const std::string& home) {
    Folders folders;
    folders.home = standardize(home);
    folders.written = prefixes(home);
    for (const auto& folder : folders.written) {
        // A folder that does not resolve keeps its written form. Both lists thus have the same
        // length and order, and locationTest uses one index for the two.
        folders.resolved.push_back(real(folder).value_or(folder));
    }
    return folders;
}

bool CredentialProtection::isCredentialLocation(const std::string& path,
                                                const std::optional<std::string>& home) {
    return locationTest(path, nullptr, home, nullptr);
}

bool CredentialProtection::isCredentialLocation(const std::string& path,
                                                const std::optional<std::string>& home,
                                                const Folders& known) {
    return locationTest(path, nullptr, home, &known);
}

bool CredentialProtection::isCredentialLocation(const std::string& path,
                                                const std::string& resolved,
                                                const std::optional<std::string>& home,
                                                const Folders& known) {
    // Here resolved must be the resolved form of this same path; it is taken as given and not
    // checked.
    return locationTest(path, &resolved, home, &known);
}

bool CredentialProtection::locationTest(const std::string& path, const std::string* resolvedPath,
                                        const std::optional<std::string>& home,
                                        const Folders* known) {
    std::string written = standardize(path);
    if (written.empty()) {
        return false;
    }
    std::string resolved = resolvedPath ? *resolvedPath : real(written).value_or(written);
    std::string homeFolder;
    // A given home wins. Otherwise the resolved path is asked first: a link /home/a/x leading to
    // /home/b/.ssh must be tested against the folders of /home/b. The current home folder is the
    // last resort.
    if (home) {
        homeFolder = *home;
    } else if (auto inferred = inferredHome(resolved)) {
        homeFolder = *inferred;
    } else if (auto fromWritten = inferredHome(written)) {
        homeFolder = *fromWritten;
    } else {
        homeFolder = paths::homeFolder();
    }
    std::optional<Folders> own;
    // Lists made for another home would miss this one's folders. With known made for /home/a, a
    // path under /home/b gets its own lists, unless home says otherwise.
    if (known == nullptr || known->home != standardize(homeFolder)) {
        own = resolveFolders(homeFolder);
    }
    const Folders& folders = own ? *own : *known;
    for (std::size_t i = 0; i < folders.written.size(); ++i) {
        if (covers(resolved, folders.resolved[i]) || covers(written, folders.written[i])) {
            return true;
        }
    }
    return false;
}

std::string CredentialProtection::canonical(const std::string& path) {
    std::string written = standardize(path);
    return real(written).value_or(written);
}

bool CredentialProtection::isHuggingFaceToken(const std::string& path) {
    auto parts = paths::components(standardize(path));
    if (parts.empty() || parts.back() != "token") {
        return false;
    }
    for (const auto& part : parts) {
        if (part == "huggingface") {
            return true;
        }
    }
    return false;
}

// Also answers for the folder that holds the token: /home/u/.cache/huggingface is tried with
// /token appended. The names are checked before the disk is asked, so other paths cost no stat.
bool CredentialProtection::shieldsHuggingFaceToken(const std::string& path) {
    if (isHuggingFaceToken(path)) {
        return true;
    }
    std::string candidate = standardize(path) + "/token";
    if (!isHuggingFaceToken(candidate)) {
        return false;
    }
    struct stat st {};
    // stat follows links, so a link to a token file counts. A folder named token does not, nor
    // does a token that is not there.
    return ::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool CredentialProtection::isProtectedPath(const std::string& path,
                                           const std::optional<std::string>& home,
                                           bool ignoreBasenames) {
    if (isCredentialLocation(path, home) || isHuggingFaceToken(path)) {
        return true;
    }
    // Switches off just the test by file name; the location and token tests above apply either
    // way.
    if (ignoreBasenames) {
        return false;
    }
    return extraBasenames().count(paths::lastComponent(path)) > 0;
}

}  // namespace quorvel
