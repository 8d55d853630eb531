/*
 * Builds command lines for the Python archive helper, runs it and decodes the JSON it prints into
 * records, candidates and pending runs. Operations that work on projects pass the allowed roots as
 * repeated --root arguments, while listing records or pending runs needs just the records folder.
 * Nothing is kept between calls: an operation looks up the script again and starts one helper
 * process. archive() checks its folders before starting the helper, whereas restore() and
 * recover() send an identifier with the roots and leave the rest to the helper.
 */
#include "linux/projects/LinuxProjectArchive.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "linux/base/LinuxProcess.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// An absolute path, so no PATH search decides which interpreter runs.
constexpr const char* kInterpreter = "/usr/bin/python3";
constexpr const char* kScriptName = "project-archive.py";
// Shared by both refusals in archive(), so the user reads the same text whether the project lies
// outside the roots or a folder fails its check.
constexpr const char* kFolderMessage =
    "Choose existing user-owned project and archive folders without symbolic links or shared "
    "write access.";

// Repeats the flag for each root and keeps their order: /a and /b become --root /a --root /b.
// Without roots the result is empty and the command line carries no --root.
std::vector<std::string> rootArguments(const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    for (const auto& root : roots) {
        out.push_back("--root");
        out.push_back(root);
    }
    return out;
}

// Every operation goes through here, so a missing script makes helper() throw before a process is
// started. The script leads argv because the interpreter takes its first argument as the program;
// the action and the records folder follow, then the caller's arguments.
std::string run(const std::string& action, const std::string& home,
                const std::vector<std::string>& arguments, const std::string& helperFolder) {
    std::vector<std::string> argv = {LinuxProjectArchive::helper(helperFolder), action, "--records",
                                     LinuxProjectArchive::recordsDirectory(home)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return LinuxProcess::run(kInterpreter, argv, LinuxProjectArchive::kTimeoutSeconds);
}

// Fields are read by key, so extra keys in the helper's output do no harm. A missing or wrongly
// typed field raises json::DecodeError, and no half-filled record gets out.
LinuxProjectArchive::Record decodeRecord(const json::Value& value) {
    LinuxProjectArchive::Record record;
    record.id = value.string("id");
    record.projectName = value.string("projectName");
    record.originalPath = value.string("originalPath");
    record.archivePath = value.string("archivePath");
    record.checksum = value.string("checksum");
    record.archivedAt = value.number("archivedAt");
    record.originalBytes = value.int64("originalBytes");
    record.archiveBytes = value.int64("archiveBytes");
    record.fullArchive = value.boolean("fullArchive");
    record.restored = value.boolean("restored");
    return record;
}

// Decodes a JSON array in its own order. An exception from decode abandons the whole list, so one
// malformed element gives an error and not a shorter result; an empty array gives an empty vector.
template <class T, class Decode>
std::vector<T> decodeArray(const std::string& output, Decode decode) {
    nlohmann::json document = json::parse(output);
    json::Value list(document);
    std::vector<T> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.push_back(decode(list[i]));
    }
    return out;
}

LinuxProjectArchive::Record decodeOneRecord(const std::string& output) {
    nlohmann::json document = json::parse(output);
    return decodeRecord(json::Value(document));
}

// The canonical path of a folder that may be handed to the helper.
std::optional<std::string> privateFolder(const std::string& path) {
    // The privacy check runs on the canonical path, so the folder that was checked is the one
    // returned.
    auto canonical = LinuxProjectPaths::canonicalDirectory(path);
    if (!canonical || !LinuxProjectPaths::isPrivate(*canonical)) {
        return std::nullopt;
    }
    return canonical;
}

}  // namespace

std::string LinuxProjectArchive::programFolder() {
    auto self = paths::realPath("/proc/self/exe");
    // An unresolved link gives an empty folder, which helper() rejects, so the caller sees the
    // missing-helper message.
    return self ? paths::parent(*self) : std::string();
}

std::string LinuxProjectArchive::helper(const std::string& helperFolder) {
    // A relative folder such as install/bin would let the current directory decide which script
    // runs, so it falls through to the throw. The emptiness test comes before the first character
    // is read.
    if (!helperFolder.empty() && helperFolder[0] == '/') {
        std::string script = paths::join(helperFolder, kScriptName);
        struct stat st {};
        // stat follows links: a link to the script is accepted, and a dangling one counts as
        // missing.
        if (::stat(script.c_str(), &st) == 0) {
            return script;
        }
    }
    throw LinuxProcess::CommandFailure("The packaged project archive helper is missing.");
}

std::string LinuxProjectArchive::recordsDirectory(const std::string& home) {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The null test must come first. An empty value needs no test of its own, since its first
    // character is the terminator and not a slash, so it falls back like a relative one.
    std::string base = state != nullptr && state[0] == '/' ? std::string(state)
                                                           : paths::join(home, ".local/state");
    return paths::join(base, "quorvel-linux/archives");
}

std::vector<LinuxProjectArchive::Candidate> LinuxProjectArchive::candidates(
    const std::string& home, const std::vector<std::string>& additionalRoots,
    std::int64_t minAgeDays, const std::string& helperFolder) {
    std::vector<std::string> arguments =
        rootArguments(LinuxProjectPaths::roots(home, additionalRoots));
    arguments.push_back("--min-age-days");
    arguments.push_back(std::to_string(minAgeDays));
    return decodeArray<Candidate>(run("projects", home, arguments, helperFolder),
                                  [](const json::Value& value) {
                                      Candidate candidate;
                                      candidate.id = value.string("id");
                                      candidate.path = value.string("path");
                                      candidate.name = value.string("name");
                                      candidate.lastActivity = value.number("lastActivity");
                                      return candidate;
                                  });
}

std::vector<LinuxProjectArchive::Pending> LinuxProjectArchive::pending(
    const std::string& home, const std::string& helperFolder) {
    return decodeArray<Pending>(run("list-pending", home, {}, helperFolder),
                                [](const json::Value& value) {
                                    // This local hides the function run() inside the lambda; the
                                    // helper has already finished when elements are decoded.
                                    Pending run;
                                    run.id = value.string("id");
                                    run.originalPath = value.string("originalPath");
                                    run.parkedPath = value.string("parkedPath");
                                    return run;
                                });
}

void LinuxProjectArchive::recover(const Pending& interrupted, const std::string& home,
                                  const std::vector<std::string>& additionalRoots,
                                  const std::string& helperFolder) {
    std::vector<std::string> arguments =
        rootArguments(LinuxProjectPaths::roots(home, additionalRoots));
    arguments.push_back("--id");
    // The paths held in interrupted are not sent, so the helper has to find the run by its
    // identifier.
    arguments.push_back(interrupted.id);
    run("recover", home, arguments, helperFolder);  // what it prints is not needed
}

std::vector<LinuxProjectArchive::Record> LinuxProjectArchive::load(
    const std::string& home, const std::string& helperFolder) {
    std::vector<Record> records =
        decodeArray<Record>(run("list", home, {}, helperFolder), decodeRecord);
    // A stable sort is needed for equal times: records a, b, c with times 5, 9.5, 5 come out as b,
    // a, c.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.archivedAt > b.archivedAt; });
    return records;
}

LinuxProjectArchive::Record LinuxProjectArchive::archive(
    const std::string& project, const std::string& destination, const std::string& home,
    const std::vector<std::string>& additionalRoots, const std::string& helperFolder) {
    std::vector<std::string> roots = LinuxProjectPaths::roots(home, additionalRoots);
    // The path is standardized first, so an ending such as "/./" does not matter. A root itself is
    // refused, since the project must lie inside one.
    if (!LinuxProjectPaths::contains(paths::standardize(project), roots)) {
        throw LinuxProcess::CommandFailure(kFolderMessage);
    }
    auto checkedProject = privateFolder(project);
    auto checkedDestination = privateFolder(destination);
    if (!checkedProject || !checkedDestination) {
        throw LinuxProcess::CommandFailure(kFolderMessage);
    }
    std::vector<std::string> arguments = rootArguments(roots);
    arguments.insert(arguments.end(),
                     {"--project", *checkedProject, "--destination", *checkedDestination});
    return decodeOneRecord(run("archive", home, arguments, helperFolder));
}

LinuxProjectArchive::Record LinuxProjectArchive::restore(
    const Record& record, const std::string& home, const std::vector<std::string>& additionalRoots,
    const std::string& helperFolder) {
    std::vector<std::string> arguments =
        rootArguments(LinuxProjectPaths::roots(home, additionalRoots));
    arguments.push_back("--id");
    // Just the identifier is taken from record. The caller's copy stays as it was; the state after
    // the restore is in the returned record.
    arguments.push_back(record.id);
    return decodeOneRecord(run("restore", home, arguments, helperFolder));
}

}  // namespace quorvel
