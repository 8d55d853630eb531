/*
 * Finds the user's running programs that belong to a scan category, and asks them to close.
 * processNames maps a category id to process names, and readProcessTable walks /proc and keeps the
 * processes that identity accepts; the public checks compare the two. conflicts groups the matches
 * by process name and marks package runners that may be running a program of the user's, which
 * closable then rules out. requestClose trusts none of that earlier reading: it reads each process
 * again before sending SIGTERM, then polls until they are gone. blockingWithin offers the same
 * name check on a shared snapshot, for callers that ask often.
 */
#include "linux/scan/LinuxRunningApps.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "linux/base/LinuxNewProcesses.hpp"
#include "linux/base/LinuxProcessSnapshot.hpp"
#include "linux/base/LinuxProcessStat.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/rt/Spawn.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

using Names = std::set<std::string>;

constexpr std::size_t kMaxProcFileBytes = 65536;
constexpr auto kCloseWait = std::chrono::milliseconds(250);
// Together with kCloseWait this gives processes about 6 seconds (24 x 250 ms) to go away.
constexpr int kCloseChecks = 24;

// Same process only when name and start time agree too.
struct ProcessIdentity {
    std::int32_t pid = 0;
    std::string name;
    // Tells apart two processes that held the same pid one after the other. This text form is what
    // isSameProcess compares.
    std::string startTime;
    unsigned long long startTicks = 0;  // startTime's number
};

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr shortens the count when text is the shorter one, so that case compares unequal
    // without a separate length check.
    return text.substr(0, prefix.size()) == prefix;
}

template <class Int>
std::optional<Int> parseDecimal(std::string_view text) {
    // The digit test comes first because from_chars would accept "-5" for a signed type. Empty
    // text and values out of range give nothing as well.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    Int value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> readProcText(const std::string& path) {
    auto text = privatefiles::read(path, kMaxProcFileBytes);
    // A process can set its name to arbitrary bytes; one that is not UTF-8 counts as unreadable,
    // and identity then skips the process.
    if (!text || !text::isValidUtf8(*text)) {
        return std::nullopt;
    }
    return text;
}

// The process's identity when it is one of the user's own, other than this
// one; stat is its stat line when the caller has read it already.
std::optional<ProcessIdentity> identity(std::int32_t pid,
                                        std::optional<LinuxProcessStat> stat = std::nullopt) {
    // Leaves out init and this program itself. It also keeps 0 and negative ids away from kill,
    // where they would address whole groups of processes.
    if (pid < 2 || pid == ::getpid()) {
        return std::nullopt;
    }
    std::string folder = "/proc/" + std::to_string(pid);
    struct stat st {};
    // The folder's owner stands for the process's user. The call also fails when the process has
    // ended since its id was listed.
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::getuid()) {
        return std::nullopt;
    }
    auto comm = readProcText(folder + "/comm");
    if (!stat) {
        stat = LinuxProcessStat::read(folder);
    }
    // A zombie holds nothing and cannot be asked to close.
    if (!comm || !stat || stat->state == 'Z') {
        return std::nullopt;
    }
    // comm ends in a newline, hence the trim. Names are compared in lower case, so the names in
    // the rules have to be lower case too.
    return ProcessIdentity{pid, text::lowercase(text::trim(*comm)),
                           std::to_string(stat->startTicks), stat->startTicks};
}

// One walk of /proc: the user's processes, and with withParents the ids of
// every process (anyone's) that has a child.
struct ProcessTable {
    std::vector<ProcessIdentity> own;
    std::set<std::int32_t> parents;
};

// Walks /proc once. With withParents the stat line of every process is read, including other
// users', because a child may run under another account; the line is then passed to identity,
// which need not read it again. If /proc cannot be listed the table is empty, which callers cannot
// tell from nothing running.
ProcessTable readProcessTable(bool withParents) {
    ProcessTable table;
    auto names = paths::listFolder("/proc");
    if (!names) {
        return table;
    }
    for (const auto& name : *names) {
        // Entries such as "self" or "meminfo" are not process ids and drop out here.
        auto pid = parseDecimal<std::int32_t>(name);
        if (!pid) {
            continue;
        }
        std::optional<LinuxProcessStat> stat;
        if (withParents) {
            stat = LinuxProcessStat::read("/proc/" + name);
            if (stat) {
                table.parents.insert(stat->parent);
            }
        }
        if (auto process = identity(*pid, stat)) {
            table.own.push_back(std::move(*process));
        }
    }
    return table;
}

std::vector<ProcessIdentity> currentProcesses() {
    return readProcessTable(false).own;
}

// Takes the manager's name from the first dot-separated part of rest, skipping leading dots:
// ".nvm.v18" has start 1 and the next dot at 4, so the 3 characters "nvm" remain. Without a
// further dot the rest of the text is used. An unknown manager gives no names, so nothing is seen
// as blocking it.
Names versionManagerNames(std::string_view rest) {
    std::size_t start = rest.find_first_not_of('.');
    if (start == std::string_view::npos) {
        return {};
    }
    std::string_view manager = rest.substr(start, rest.find('.', start) - start);
    if (manager == "nvm" || manager == "fnm") {
        return {"node", "npm", "npx", "pnpm", "yarn", "bun"};
    }
    if (manager == "pyenv") {
        return {"python", "python3", "pip", "pip3", "uv"};
    }
    if (manager == "rbenv") {
        return {"ruby", "gem", "rails"};
    }
    if (manager == "asdf" || manager == "mise") {
        return {"node", "python", "python3", "ruby"};
    }
    if (manager == "sdkman") {
        return {"java", "javac", "gradle", "mvn", "kotlin"};
    }
    return {};
}

// A rule applies when the id starts with one of prefixes or equals one of exact. Linux cuts a
// process name to 15 bytes, so longer program names have to be listed cut, as in
// "qemu-system-aar".
struct NameRule {
    std::vector<const char*> prefixes;
    std::vector<const char*> exact;
    Names names;
};

// First match wins; "versions.stale." is decided before any of these.
const std::vector<NameRule>& nameRules() {
    // Never destroyed: a clean-up thread may still read it while the process exits.
    static const auto& rules = *new std::vector<NameRule>{
        {{"codex."}, {}, {"codex", "codex-app-serve"}},
        {{"editors.vscode"}, {}, {"code", "code-insiders"}},
        {{"ai.continue-"}, {}, {"code", "code-insiders"}},
        {{"editors.vscodium"}, {}, {"codium"}},
        {{"editors.jetbrains"},
         {},
         {"idea", "pycharm", "clion", "goland", "webstorm", "rider", "phpstorm", "rubymine"}},
        {{"editors.zed-"}, {}, {"zed"}},
        {{"android.components.", "android.sysimages."},
         {},
         {"studio", "gradle", "java", "aapt2", "qemu-system-aar", "emulator"}},
        {{"android."}, {}, {"studio", "emulator", "qemu-system-aar"}},
        {{"flutter."}, {}, {"flutter", "dart"}},
        {{"ai.claude-"}, {}, {"claude", "claude-desktop"}},
        {{"ai.chatgpt-"}, {}, {"chatgpt"}},
        {{"ai.cline-"}, {}, {"cline"}},
        {{"ai.lmstudio-"}, {}, {"lm-studio", "lmstudio"}},
        {{"ai.antigravity-"}, {}, {"antigravity"}},
        {{"ai.kiro-"}, {}, {"kiro"}},
        {{"ai.zed-"}, {}, {"zed"}},
        {{"ai.cursor-"}, {}, {"cursor", "cursor-agent"}},
        {{"ai.windsurf-"}, {}, {"windsurf"}},
        {{"ai.opencode-"}, {}, {"opencode"}},
        {{"ai.gemini-"}, {}, {"gemini"}},
        {{"ai.aider-"}, {}, {"aider"}},
        {{"ai.ollama-"}, {}, {"ollama"}},
        {{"ai.goose-"}, {}, {"goose"}},
        {{"ai.copilot-"}, {}, {"copilot"}},
        {{"ai.freebuff-"}, {}, {"freebuff", "codebuff"}},
        {{"node."}, {}, {"node", "npm", "pnpm", "yarn", "bun"}},
        {{"python."}, {}, {"python", "python3", "pip", "pip3", "uv"}},
        {{"rust."}, {}, {"cargo", "rustc", "rust-analyzer"}},
        {{"go."}, {}, {"go", "gopls"}},
        {{"java."}, {}, {"java", "javac", "gradle", "mvn"}},
        {{"dotnet."}, {}, {"dotnet"}},
        {{"php."}, {}, {"php", "composer"}},
        {{"deno."}, {}, {"deno"}},
        {{"conda."}, {}, {"conda", "mamba"}},
        {{"versions.uninstall"}, {}, {"nvm", "pyenv", "rustup", "sdk", "asdf", "mise"}},
        {{"unity."}, {}, {"unity", "unityhub"}},
        {{"docker.uninstall"}, {}, {"docker", "dockerd", "docker-desktop"}},
        {{"podman.uninstall"}, {}, {"podman", "podman-desktop"}},
        {{"ml.uninstall"}, {}, {"python", "python3"}},
        {{}, {"build.sccache"}, {"sccache"}},
        {{}, {"brew.downloads", "brew.service-logs"}, {"brew"}},
        {{}, {"ai.orca-workspaces"}, {"orca"}},
        {{}, {"ai.conductor-workspaces"}, {"conductor"}},
        {{"model.ollama:"}, {}, {"ollama"}},
        {{"model.lmstudio:"}, {}, {"lm-studio", "lmstudio"}},
    };
    return rules;
}

// Waits on the monotonic clock; a cancelled task ends the wait early.
void pause(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    // Sleeps in slices of at most 10 ms so that a cancellation is noticed soon.
    while (!rt::isCancelled()) {
        auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
    }
}

// /proc/<pid>/cmdline split at NUL; empty when unreadable.
std::vector<std::string> argumentsOf(std::int32_t pid) {
    std::vector<std::string> arguments;
    auto raw = privatefiles::read("/proc/" + std::to_string(pid) + "/cmdline", kMaxProcFileBytes);
    if (!raw) {
        return arguments;
    }
    std::size_t start = 0;
    // "npm\0run\0dev\0" gives three arguments: the last NUL moves start to the end and adds no
    // empty one. An empty argument in the middle is kept.
    while (start < raw->size()) {
        std::size_t end = raw->find('\0', start);
        if (end == std::string::npos) {
            // A process may overwrite its arguments, so the last one need not end in NUL.
            end = raw->size();
        }
        arguments.push_back(raw->substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// /proc/<pid>/cmdline as one line fit to show.
std::string commandLineOf(std::int32_t pid) {
    auto raw = privatefiles::read("/proc/" + std::to_string(pid) + "/cmdline", kMaxProcFileBytes);
    if (!raw) {
        return "";
    }
    std::string text = *raw;
    // Closing NULs go first, or they would turn into trailing spaces below.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            // Line breaks, escapes and other control characters would break the single line or
            // affect how it is shown.
            c = '?';
        }
    }
    // Has to come before the cut: the search for a character boundary relies on valid UTF-8, and
    // replacing bytes can change the length that is checked.
    text = text::replacingInvalidUtf8(text);
    if (text.size() > LinuxAppProcess::kMaxCommandLine) {
        std::size_t cut = LinuxAppProcess::kMaxCommandLine;
        // Not inside a character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        // The ellipsis comes on top of the limit, so the result can be slightly longer than
        // kMaxCommandLine.
        text = text.substr(0, cut) + "\u2026";
    }
    return text;
}

// Reads the process afresh. The name is compared as well because exec keeps the pid and start time
// while the program changes. One that has exited, become a zombie or passed to another user no
// longer matches.
bool isSameProcess(const LinuxAppProcess& process, const std::string& name) {
    auto now = identity(process.pid);
    return now && now->name == name && now->startTime == process.startTime;
}

}  // namespace

// An interpreter's name does not say which program it runs, so such a conflict is reported but
// never closed from here.
bool LinuxAppConflict::closable() const {
    return !runsUserPrograms && !LinuxRunningApps::isGeneralInterpreter(processName);
}

bool LinuxRunningApps::isPackageRunner(const std::string& processName) {
    static const Names runners = {"npm",     "npx",   "pnpm",     "pnpx",   "yarn", "bun",
                                  "bunx",    "cargo", "uv",       "uvx",    "go",   "gradle",
                                  "gradlew", "mvn",   "poetry",   "pipenv", "pdm",  "hatch",
                                  "conda",   "mamba", "composer", "bundle", "rake", "flutter",
                                  "dotnet",  "deno",  "swift",    "mix",    "sbt"};
    return runners.count(processName) != 0;
}

// Decides from the command line and the presence of children whether a package runner may be
// running a program of the user's. Doubtful cases give true, since the answer keeps the process
// from being closed. For a runner without children, a word such as "run" anywhere after its own
// name is enough; otherwise yarn, pnpm and bun are judged by their first command, and the
// remaining runners give false.
bool LinuxRunningApps::runsUserProgram(const std::string& processName,
                                       const std::vector<std::string>& arguments,
                                       bool hasChildren) {
    if (!isPackageRunner(processName)) {
        return false;
    }
    // These exist only to run a package's program, so their arguments need no look.
    static const Names onlyRuns = {"npx", "pnpx", "bunx", "uvx"};
    // No arguments to read (one caught in its exec, or that cleared them):
    // nothing says it runs nothing of the user's.
    if (hasChildren || onlyRuns.count(processName) != 0 || arguments.empty()) {
        return true;
    }
    // After the runner's own file: a script runner started through its
    // interpreter ("node /usr/bin/npm run dev") names itself after it.
    std::size_t first = arguments.empty() ? 0 : 1;
    // For npm in "node /usr/bin/npm run dev" the match is at index 1, so first becomes 2 and "run"
    // is the next word examined. Without a match only argument 0 is skipped.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (paths::lastComponent(arguments[i]) == processName) {
            first = i + 1;
            break;
        }
    }
    static const Names runs = {"run", "run-script", "r",     "start", "exec",   "x",
                               "dlx", "dev",        "serve", "watch", "preview"};
    auto endsWith = [](std::string_view text, std::string_view end) {
        return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
    };
    std::optional<std::string> command;
    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Skips options and toolchain choices, so "cargo +nightly run" still reaches "run".
        if (argument.empty() || argument[0] == '-' || argument[0] == '+') {
            continue;
        }
        // The endings cover Gradle tasks such as "bootRun" and ":app:run". Every word is tested
        // and not just the first, so "gradle clean bootRun" counts too.
        if (runs.count(argument) != 0 || endsWith(argument, "Run") || endsWith(argument, ":run")) {
            return true;
        }
        // Only the first word that is not an option is the command; later ones are its arguments.
        if (!command) {
            command = argument;
        }
    }
    // Their scripts run by name ("yarn dev"): anything but their own
    // commands may be the user's program. Without a command they install.
    static const std::map<std::string, Names> managing = {
        {"yarn", {"install", "add",      "remove",   "upgrade", "up",        "upgrade-interactive",
                  "cache",   "init",     "info",     "why",     "list",      "outdated",
                  "audit",   "config",   "link",     "unlink",  "pack",      "publish",
                  "version", "versions", "login",    "logout",  "owner",     "tag",
                  "global",  "import",   "licenses", "check",   "autoclean", "dedupe",
                  "help",    "set",      "plugin"}},
        {"pnpm", {"install",  "i",      "add",     "remove",  "rm",         "uninstall", "un",
                  "update",   "up",     "upgrade", "link",    "ln",         "unlink",    "import",
                  "rebuild",  "rb",     "prune",   "fetch",   "store",      "cache",     "init",
                  "list",     "ls",     "ll",      "la",      "outdated",   "why",       "audit",
                  "licenses", "config", "c",       "publish", "pack",       "env",       "setup",
                  "root",     "bin",    "help",    "dedupe",  "self-update"}},
        {"bun",
         {"install", "i", "add", "a", "remove", "rm", "update", "upgrade", "pm", "link", "unlink",
          "outdated", "publish", "patch", "audit", "info", "help"}},
    };
    if (auto own = managing.find(processName); own != managing.end() && command) {
        // "yarn lint" gives true because lint is none of yarn's own commands, while "yarn add
        // react" gives false.
        return own->second.count(*command) == 0;
    }
    // Reached by "npm install" or "cargo build", and by a bare "yarn", which has no command.
    return false;
}

// bun, deno and dotnet are also package runners. Being listed here, they are never closable,
// whatever their arguments say.
bool LinuxRunningApps::isGeneralInterpreter(const std::string& processName) {
    static const Names interpreters = {"python", "python2", "python3", "node",   "nodejs",
                                       "ruby",   "java",    "perl",    "php",    "deno",
                                       "bun",    "dotnet",  "dart",    "kotlin", "mono"};
    return interpreters.count(processName) != 0;
}

// Gives the process names that count as using a category. An id that matches no rule gives an
// empty set, which callers take to mean that nothing can block it.
std::set<std::string> LinuxRunningApps::processNames(const std::string& categoryID) {
    constexpr std::string_view kStale = "versions.stale.";
    if (startsWith(categoryID, kStale)) {
        return versionManagerNames(std::string_view(categoryID).substr(kStale.size()));
    }
    // Order matters: "android.sysimages.x" has to meet its own rule before the general "android.",
    // which lacks gradle, java and aapt2.
    for (const auto& rule : nameRules()) {
        bool matches =
            std::any_of(rule.prefixes.begin(), rule.prefixes.end(),
                        [&](const char* prefix) { return startsWith(categoryID, prefix); }) ||
            std::any_of(rule.exact.begin(), rule.exact.end(),
                        [&](const char* id) { return categoryID == id; });
        if (matches) {
            return rule.names;
        }
    }
    return {};
}

std::set<std::string> LinuxRunningApps::runningProcessNames() {
    Names out;
    for (auto& process : currentProcesses()) {
        out.insert(std::move(process.name));
    }
    return out;
}

// Walks /proc on each call, but only after the category turned out to have names. It returns the
// first match in the order of the walk, not a full list.
std::optional<std::string> LinuxRunningApps::blockingProcess(const std::string& categoryID) {
    Names names = processNames(categoryID);
    if (names.empty()) {
        return std::nullopt;
    }
    for (const auto& process : currentProcesses()) {
        if (names.count(process.name) != 0) {
            return process.name;
        }
    }
    return std::nullopt;
}

// Unlike runningProcessNames, this keeps duplicates and the order of the walk.
std::vector<std::string> LinuxRunningApps::currentProcessNames() {
    std::vector<std::string> out;
    for (auto& process : currentProcesses()) {
        out.push_back(std::move(process.name));
    }
    return out;
}

// Builds a check that can be called repeatedly. The returned function holds its snapshot through a
// shared pointer, so copies of it use the same one. A reader passed in takes the place of the
// /proc reading; without one, a table of known processes is set up so that names need not all be
// read again each time.
LinuxRunningApps::BlockingCheck LinuxRunningApps::blockingWithin(
    std::chrono::steady_clock::duration freshness, NameReader reader,
    std::function<std::chrono::steady_clock::time_point()> now) {
    using Snapshot = LinuxProcessSnapshot<std::vector<std::string>>;
    if (!reader) {
        struct Named {
            std::string name;
            // Compared with youngFrom below, to tell whether the name may still change.
            unsigned long long started = 0;  // ticks since boot
        };
        // Only a new process is read, and a young one's name again (a shell's
        // child may not have run its program yet); nothing is kept for
        // another user's, a zombie or one gone meanwhile.
        auto read = [](std::int64_t id) -> std::optional<Named> {
            auto process = identity(static_cast<std::int32_t>(id));
            if (!process) {
                return std::nullopt;
            }
            return Named{std::move(process->name), process->startTicks};
        };
        // Shared because the reader is a copyable std::function: its copies have to work on one
        // table. now is not moved here, as the snapshot below still needs it.
        auto names = std::make_shared<LinuxNewProcesses<std::optional<Named>>>(
            kWholeReading,
            [read](std::int64_t id, const std::string&) { return std::optional(read(id)); }, now);
        reader = [names, read] {
            std::vector<std::string> out;
            names->current(
                [&out](const std::optional<Named>& named) {
                    if (named) {
                        out.push_back(named->name);
                    }
                },
                [&read](std::optional<Named>& named, std::int64_t id, const std::string&,
                        unsigned long long youngFrom) {
                    // A process keeps its start time through exec, so a young one may by now have
                    // another name. Reading it again can also empty the entry, when the process
                    // has gone.
                    if (named && named->started >= youngFrom) {
                        named = read(id);
                    }
                    return true;
                });
            return out;
        };
    }
    auto snapshot = std::make_shared<Snapshot>(freshness, std::move(reader), std::move(now));
    return [snapshot](const std::string& categoryID) -> std::optional<std::string> {
        // Looked up before the snapshot is asked, so a category without names causes no reading.
        Names names = processNames(categoryID);
        if (names.empty()) {
            return std::nullopt;
        }
        const auto reading = snapshot->current();
        for (const auto& name : *reading.table) {
            if (names.count(name) != 0) {
                return name;
            }
        }
        return std::nullopt;
    };
}

// Returns one conflict per process name, in name order, with that name's processes and the
// selected categories it belongs to. Candidates are collected first, so /proc is not walked when
// no selected category has names to look for.
std::vector<LinuxAppConflict> LinuxRunningApps::conflicts(
    const std::vector<FileScanSnapshot>& snapshots) {
    struct Candidate {
        // Points into the caller's snapshots, which outlive this local list.
        const FileScanSnapshot* snapshot;
        Names names;
    };
    std::vector<Candidate> candidates;
    for (const auto& snapshot : snapshots) {
        if (!snapshot.isSelected() || !snapshot.rule().isActionable) {
            continue;
        }
        Names names = processNames(snapshot.id());
        if (!names.empty()) {
            candidates.push_back({&snapshot, std::move(names)});
        }
    }
    if (candidates.empty()) {
        return {};
    }
    std::map<std::string, std::vector<LinuxAppProcess>> byName;
    // Parents are needed here because a package runner with a child counts as running a program.
    ProcessTable table = readProcessTable(true);
    for (auto& process : table.own) {
        byName[process.name].push_back({process.pid, std::move(process.startTime)});
    }
    std::vector<LinuxAppConflict> out;
    for (auto& [name, processes] : byName) {
        LinuxAppConflict conflict{name, processes, {}, {}};
        // A set, so the labels end up sorted and without duplicates. categoryNames therefore does
        // not line up with categoryIDs by index, and can be shorter.
        Names labels;
        for (const auto& candidate : candidates) {
            if (candidate.names.count(name) != 0) {
                const FileScanRule& rule = candidate.snapshot->rule();
                conflict.categoryIDs.push_back(rule.id);
                labels.insert(rule.tool + " \u00B7 " + rule.name);
            }
        }
        // Command lines are read only for names that matched, which spares the files of unrelated
        // processes.
        if (!conflict.categoryIDs.empty()) {
            conflict.categoryNames.assign(labels.begin(), labels.end());
            for (auto& process : conflict.processes) {
                process.commandLine = commandLineOf(process.pid);
                // One process that runs a user's program marks the whole conflict. Once it is
                // marked, the arguments of the others are no longer read, though their command
                // lines are still filled in.
                conflict.runsUserPrograms = conflict.runsUserPrograms ||
                                            runsUserProgram(name, argumentsOf(process.pid),
                                                            table.parents.count(process.pid) != 0);
            }
            out.push_back(std::move(conflict));
        }
    }
    return out;
}

std::vector<LinuxAppConflict> LinuxRunningApps::detectedConflicts(
    const std::vector<FileScanSnapshot>& snapshots) {
    // The task borrows snapshots by reference; that holds because join waits for it before this
    // function returns.
    return rt::spawn([&snapshots] { return conflicts(snapshots); }).join();
}

// Sends SIGTERM and waits; it never forces a process to end. True means that the signalled
// processes are gone, or that none was left to signal. False means that it was refused, a signal
// could not be sent, or a process outlasted the wait.
bool LinuxRunningApps::requestClose(const LinuxAppConflict& conflict) {
    if (!conflict.closable()) {
        return false;
    }
    // What it runs may have changed since the sheet was shown: a runner that
    // has started the user's program since is not closed either.
    if (isPackageRunner(conflict.processName)) {
        // Checks all processes before the first signal, so a refusal leaves every one of them
        // running. Those that have ended meanwhile cannot cause a refusal.
        const ProcessTable table = readProcessTable(true);
        for (const auto& process : conflict.processes) {
            if (isSameProcess(process, conflict.processName) &&
                runsUserProgram(conflict.processName, argumentsOf(process.pid),
                                table.parents.count(process.pid) != 0)) {
                return false;
            }
        }
    }
    std::vector<LinuxAppProcess> signalled;
    for (const auto& process : conflict.processes) {
        // Re-read right before the signal: the id may since belong to another
        // process, or to another user.
        if (!isSameProcess(process, conflict.processName)) {
            continue;
        }
        // A signal that cannot be sent ends the attempt without waiting; the processes before it
        // have already been asked to close.
        if (::kill(process.pid, SIGTERM) != 0) {
            return false;
        }
        signalled.push_back(process);
    }
    for (int check = 1;; ++check) {
        // In a cancelled task this returns at once, so the remaining checks follow without delay
        // and the loop still ends at kCloseChecks.
        pause(kCloseWait);
        // A zombie no longer counts as the same process, so one that has exited but was not reaped
        // by its parent does not hold this up.
        bool anyLeft = std::any_of(signalled.begin(), signalled.end(), [&](const auto& p) {
            return isSameProcess(p, conflict.processName);
        });
        if (!anyLeft) {
            return true;
        }
        // Tested after the look at the processes, so one that closes during the last wait still
        // counts as closed.
        if (check == kCloseChecks) {
            return false;
        }
    }
}

}  // namespace quorvel
