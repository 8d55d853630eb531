#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::testing {

// Sets or unsets environment variables and restores every one it touched when
// it goes away.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A private home folder for one test: /tmp/quorvel-test-XXXXXX/home, whatever
// the runner's TMPDIR. While it lives, HOME and XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME point into it, XDG_RUNTIME_DIR is a private
// folder beside it, TMPDIR another beside it (open to all, as /tmp is), and
// the tool variables that would point the catalog elsewhere (CARGO_HOME,
// NPM_CONFIG_CACHE…) are unset: nothing of the runner's HOME or TMPDIR shows
// through. Afterwards the environment is restored and the whole tree removed.
// The tree is 0755 so privilege-dropped children reach it.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& root() const { return root_; }  // the whole temporary tree
    const std::string& home() const { return home_; }
    // home + "/" + relative ("" gives the home itself).
    std::string path(std::string_view relative) const;

    // Each returns the absolute path and creates missing parent folders (0755).
    std::string write(std::string_view relative, std::string_view contents,
                      mode_t mode = 0644) const;
    std::string mkdirs(std::string_view relative, mode_t mode = 0755) const;
    std::string symlink(std::string_view target, std::string_view relative) const;
    // A file of the given length with no data blocks written.
    std::string sparse(std::string_view relative, off_t length) const;

    ScopedEnv& env() { return env_; }

private:
    std::string root_;
    std::string home_;
    ScopedEnv env_;
};

// Removes a tree without following symbolic links, first making each folder
// accessible so that folders a test made unreadable go too. Missing is fine.
void removeTree(const std::string& path);

// Sets the modification time of path and of everything below it (links
// themselves, not followed) an hour back, as a tree left alone for a while:
// what was read of it can then be told apart from a change made just after.
void backdate(const std::string& path);

// mkdir -p with the given mode for the folders it creates.
void makeFolders(const std::string& path, mode_t mode = 0755);

// Writes a file, creating parents; throws std::runtime_error on failure.
void writeFile(const std::string& path, std::string_view contents, mode_t mode = 0644);

// st_blocks × 512 of the path per lstat (what a measurement should count for a
// regular file); fails the current test when lstat fails.
std::int64_t allocatedBytes(const std::string& path);

// Reads a whole file; throws std::runtime_error when it cannot.
std::string readFile(const std::string& path);

// The lines of text as std::getline splits them (a final "\n" ends the last
// line, no empty line after it).
std::vector<std::string> lines(const std::string& text);
// The first of them; "" when there is none.
std::string firstLine(const std::string& text);

}  // namespace quorvel::testing
