#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The external commands of the self-update (dpkg, uname, openssl, sha256sum,
// dpkg-deb, pkexec, dpkg-query): started directly by absolute path, without a
// time limit, since pkexec waits for as long as the user takes to answer.
struct LinuxUpdateCommand {
    // Runs executable with arguments, standard output and standard error
    // written to "stdout" and "stderr" of a fresh folder
    // "quorvel-update-command.<UUID>" (0700) in temporaryFolder, which is
    // removed afterwards; standard input and the environment are inherited.
    // Blocks until the child exits.
    //
    // Returns standard output (empty when it is not UTF-8) on exit status 0.
    // Otherwise throws LinuxUpdateError commandFailed with the
    // first non-empty line of standard error, untrimmed, or "Update command
    // exited with status <n>." (n the signal number for a child a signal
    // ended). Throws std::system_error when the folder or its files cannot be
    // made or the program cannot be started.
    static std::string run(const std::string& executable, const std::vector<std::string>& arguments,
                           const std::string& temporaryFolder);

    // Starts executable with arguments in a session of its own, all three
    // standard streams on /dev/null, and returns at once; the child is reaped
    // in the background. Throws std::system_error when it cannot be started.
    static void start(const std::string& executable, const std::vector<std::string>& arguments);

    // Removes a folder and everything in it, never following a link; errors
    // are ignored.
    static void removeFolder(const std::string& path);
};

}  // namespace quorvel
