/*
 * Runs external programs in two ways. run() captures both output streams in a temporary folder,
 * waits for the child and turns its exit status into either a returned string or an exception;
 * start() launches a child with its streams discarded and leaves it to be reaped in the
 * background. Failures to launch surface as std::system_error in both.
 */
#include "linux/desktop/LinuxUpdateCommand.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "linux/desktop/LinuxUpdateError.hpp"
#include "platform/CaptureFolder.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// Takes the error number as an argument because ChildProcess::start returns it, so errno is not
// consulted.
[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

std::string LinuxUpdateCommand::run(const std::string& executable,
                                    const std::vector<std::string>& arguments,
                                    const std::string& temporaryFolder) {
    CaptureFolder folder(temporaryFolder, "quorvel-update-command.");

    pid_t pid = -1;
    {
        ChildProcess::Options options;
        options.redirect(STDOUT_FILENO, folder.outFd())
            .redirect(STDERR_FILENO, folder.errFd())
            .cleanSignals();
        if (int rc = ChildProcess::start(executable, arguments, options, pid); rc != 0) {
            fail(rc, "Could not start " + executable);
        }
    }
    std::optional<int> raw = ChildProcess::wait(pid);
    // Exit status 3 gives 3 and a child ended by signal 9 gives 9. When the wait yields no status,
    // -1 is used so that it cannot pass for success.
    int status = raw ? ChildProcess::statusOrSignal(*raw) : -1;

    int error = 0;
    // The status alone decides success: output that cannot be read becomes an empty string and
    // raises no error here.
    std::string output = folder.readOut(error).value_or("");
    if (!text::isValidUtf8(output)) {
        output.clear();
    }
    if (status == 0) {
        return output;
    }
    std::optional<std::string> line = text::firstNonEmptyLine(folder.readErr(error).value_or(""));
    throw LinuxUpdateError::commandFailed(
        line ? *line : "Update command exited with status " + std::to_string(status) + ".");
}

void LinuxUpdateCommand::start(const std::string& executable,
                               const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.discard(STDIN_FILENO)
        .discard(STDOUT_FILENO)
        .discard(STDERR_FILENO)
        .cleanSignals()
        .newSession();
    pid_t pid = -1;
    if (int rc = ChildProcess::start(executable, arguments, options, pid); rc != 0) {
        fail(rc, "Could not start " + executable);
    }
    // Without reaping, the finished child would stay behind as a zombie for as long as this
    // process runs.
    ChildProcess::reapInBackground(pid);
}

void LinuxUpdateCommand::removeFolder(const std::string& path) {
    try {
        LinuxPermanentRemoval::remove(path);
    } catch (const std::exception&) {
        // Nothing a user could act on; a leftover in a temporary folder is harmless.
    }
}

}  // namespace quorvel
