#include "linux/projects/LinuxGitListings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/ProjectArtifact.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

constexpr std::int64_t kVersion = 1;

std::mutex listingLock;
LinuxGitListings::Table kept;
// Bumped by every change of kept; a file is current while it holds the
// generation it was read or written at.
std::uint64_t generation = 0;
std::unordered_map<std::string, std::uint64_t> fileGenerations;
// Projects whose answer this process used or learnt: a file too small for
// every answer keeps theirs first, not those of projects long gone.
std::set<std::string> used;

// Loads one at a time, so a second pass of the process waits for the file
// rather than asking Git for what it holds.
std::mutex loadLock;
std::set<std::string> loadedFiles;

bool isAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

std::uint64_t unsignedAt(const json::Value& object, std::string_view key) {
    json::Value value = object.at(key);
    if (!value.raw().is_number_unsigned()) {
        value.fail("expected a whole number of at least 0");
    }
    return value.raw().get<std::uint64_t>();
}

std::string absoluteAt(const json::Value& object, std::string_view key) {
    std::string path = object.string(key);
    if (!isAbsolute(path)) {
        object.at(key).fail("expected an absolute path");
    }
    return path;
}

LinuxGitIndex indexOf(const json::Value& repository) {
    LinuxGitIndex index;
    index.gitDirectory = absoluteAt(repository, "gitDirectory");
    index.directoryDevice = unsignedAt(repository, "directoryDevice");
    index.directoryInode = unsignedAt(repository, "directoryInode");
    index.device = unsignedAt(repository, "device");
    index.inode = unsignedAt(repository, "inode");
    index.size = repository.int64("size");
    index.modifiedNanoseconds = repository.int64("modified");
    index.changedNanoseconds = repository.int64("changed");
    return index;
}

bool isUtf8(const LinuxGitListings::Listing& listing, const std::string& projectPath) {
    return text::isValidUtf8(projectPath) && text::isValidUtf8(listing.git) &&
           text::isValidUtf8(listing.repository) && text::isValidUtf8(listing.index.gitDirectory);
}

// The listings of one repository read through one index with one program.
struct Group {
    const LinuxGitListings::Listing* first;
    std::vector<std::pair<const std::string*, const LinuxGitListings::Listing*>> projects;
};

std::string groupText(const Group& group) {
    const LinuxGitListings::Listing& listing = *group.first;
    nlohmann::json projects = nlohmann::json::array();
    for (const auto& [path, project] : group.projects) {
        projects.push_back({{"path", *path}, {"tracked", project->trackedNames}});
    }
    const LinuxGitIndex& index = listing.index;
    nlohmann::json repository = {{"path", listing.repository},
                                 {"git", listing.git},
                                 {"gitDirectory", index.gitDirectory},
                                 {"directoryDevice", index.directoryDevice},
                                 {"directoryInode", index.directoryInode},
                                 {"device", index.device},
                                 {"inode", index.inode},
                                 {"size", index.size},
                                 {"modified", index.modifiedNanoseconds},
                                 {"changed", index.changedNanoseconds},
                                 {"projects", std::move(projects)}};
    return repository.dump();
}

}  // namespace

std::optional<LinuxGitListings::Listing> LinuxGitListings::find(const std::string& projectPath) {
    std::lock_guard<std::mutex> lock(listingLock);
    if (auto found = kept.find(projectPath); found != kept.end()) {
        used.insert(projectPath);
        return found->second;
    }
    return std::nullopt;
}

void LinuxGitListings::keep(const std::string& projectPath, Listing listing) {
    std::lock_guard<std::mutex> lock(listingLock);
    used.insert(projectPath);
    auto [at, added] = kept.try_emplace(projectPath, listing);
    if (added || at->second != listing) {
        at->second = std::move(listing);
        ++generation;
    }
}

void LinuxGitListings::forget(const std::string& projectPath) {
    std::lock_guard<std::mutex> lock(listingLock);
    if (kept.erase(projectPath) != 0) {
        ++generation;
    }
}

void LinuxGitListings::forgetAll() {
    std::lock_guard<std::mutex> loading(loadLock);
    std::lock_guard<std::mutex> lock(listingLock);
    kept.clear();
    used.clear();
    ++generation;
    fileGenerations.clear();
    loadedFiles.clear();
}

std::string LinuxGitListings::filePath(const std::string& home) {
    return paths::join(xdg::cacheHome(home), "quorvel-linux/git-listings.json");
}

std::optional<LinuxGitListings::Table> LinuxGitListings::parse(std::string_view text,
                                                               const std::string& home) {
    try {
        const nlohmann::json document = json::parse(text);
        const json::Value root(document);
        if (root.int64("version") != kVersion || root.string("home") != home) {
            return std::nullopt;
        }
        Table table;
        const json::Value repositories = root.at("repositories");
        for (std::size_t r = 0; r < repositories.size(); ++r) {
            const json::Value repository = repositories[r];
            Listing listing;
            listing.repository = absoluteAt(repository, "path");
            listing.git = absoluteAt(repository, "git");
            listing.index = indexOf(repository);
            const json::Value projects = repository.at("projects");
            for (std::size_t p = 0; p < projects.size(); ++p) {
                const json::Value project = projects[p];
                const std::string path = absoluteAt(project, "path");
                const json::Value tracked = project.at("tracked");
                std::set<std::string> names;
                for (std::size_t n = 0; n < tracked.size(); ++n) {
                    std::string name = tracked[n].asString();
                    if (ProjectArtifact::markerNames(name) == nullptr) {
                        tracked[n].fail("expected an artifact folder name");
                    }
                    names.insert(std::move(name));
                }
                Listing answer = listing;
                answer.trackedNames.assign(names.begin(), names.end());
                if (!table.emplace(path, std::move(answer)).second) {
                    project.fail("a project given twice");
                }
            }
        }
        return table;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> LinuxGitListings::serialize(const Table& table, const std::string& home,
                                                       std::size_t maxBytes,
                                                       const std::set<std::string>& first) {
    if (!text::isValidUtf8(home)) {
        return std::nullopt;
    }
    // By repository, each group of projects read through one index.
    std::map<std::string, std::vector<Group>> byRepository;
    for (const auto& row : table) {
        const std::string& path = row.first;
        const auto& listing = row.second;
        if (!isUtf8(listing, path)) {
            continue;
        }
        std::vector<Group>& groups = byRepository[listing.repository];
        auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
            return group.first->git == listing.git && group.first->index == listing.index;
        });
        if (same == groups.end()) {
            groups.push_back({&listing, {}});
            same = groups.end() - 1;
        }
        same->projects.emplace_back(&path, &listing);
    }
    std::string out = nlohmann::json{{"version", kVersion}, {"home", home}}.dump();
    out.pop_back();  // the closing brace, after which the repositories follow
    out += ",\"repositories\":[";
    constexpr std::string_view kEnd = "]}";
    bool none = true;
    auto preferred = [&first](const Group& group) {
        return std::any_of(group.projects.begin(), group.projects.end(),
                           [&first](const auto& project) { return first.count(*project.first); });
    };
    for (const bool preferredPass : {true, false}) {
        for (const auto& [repository, groups] : byRepository) {
            for (const Group& group : groups) {
                if (preferred(group) != preferredPass) {
                    continue;
                }
                std::string piece = groupText(group);
                if (out.size() + piece.size() + 1 + kEnd.size() > maxBytes) {
                    continue;
                }
                if (!none) {
                    out += ',';
                }
                none = false;
                out += piece;
            }
        }
    }
    out += kEnd;
    return out;
}

void LinuxGitListings::load(const std::string& home) {
    const std::string path = filePath(home);
    std::lock_guard<std::mutex> loading(loadLock);
    if (!loadedFiles.insert(path).second) {
        return;
    }
    auto text = privatefiles::read(path, kMaxFileBytes);
    if (!text) {
        return;
    }
    auto table = parse(*text, home);
    if (!table) {
        return;
    }
    std::lock_guard<std::mutex> lock(listingLock);
    const bool nothingKept = kept.empty();
    for (auto& [project, listing] : *table) {
        kept.try_emplace(project, std::move(listing));
    }
    // What is kept is then what the file holds.
    if (nothingKept) {
        fileGenerations[path] = generation;
    }
}

void LinuxGitListings::save(const std::string& home) {
    const std::string path = filePath(home);
    Table table;
    std::set<std::string> first;
    std::uint64_t at = 0;
    {
        std::lock_guard<std::mutex> lock(listingLock);
        if (auto written = fileGenerations.find(path);
            written != fileGenerations.end() && written->second == generation) {
            return;
        }
        table = kept;
        first = used;
        at = generation;
    }
    // A home with nothing to keep gets no file.
    struct stat st {};
    if (table.empty() && ::lstat(path.c_str(), &st) != 0) {
        return;
    }
    auto text = serialize(table, home, kMaxFileBytes, first);
    if (!text) {
        return;
    }
    try {
        privatefiles::ensurePrivateFolder(paths::parent(path));
        // A cache: a crash that loses the latest file only costs listings.
        privatefiles::writeAtomically(path, *text, nullptr, false);
    } catch (const std::system_error&) {
        return;
    }
    std::lock_guard<std::mutex> lock(listingLock);
    fileGenerations[path] = at;
}

}  // namespace quorvel
