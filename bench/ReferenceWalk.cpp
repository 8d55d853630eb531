// The yardstick for the parallel walker: a plain walk at the system-call
// floor that queues every folder it meets on one shared queue served by N
// threads (getdents64, then fstatat of the regular files only), counting what
// the walker counts: st_blocks × 512 of every regular file, once per path,
// links not followed, entries named ".git" not entered. Shares no code with
// the program.
//
// usage: quorvel-bench-reference [-j THREADS] FOLDER...   (8 threads by default)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Queue {
public:
    void push(std::string folder) {
        {
            std::lock_guard lock(mutex_);
            folders_.push_back(std::move(folder));
            ++unfinished_;
        }
        ready_.notify_one();
    }

    // The next folder, or false once every folder queued is done.
    bool pop(std::string& folder) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !folders_.empty() || unfinished_ == 0; });
        if (folders_.empty()) {
            return false;
        }
        folder = std::move(folders_.front());
        folders_.pop_front();
        return true;
    }

    void done() {
        std::lock_guard lock(mutex_);
        if (--unfinished_ == 0) {
            ready_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> folders_;
    long unfinished_ = 0;
};

long long walkFolder(const std::string& path, Queue& queue, std::vector<char>& buffer) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    long long bytes = 0;
    for (;;) {
        long n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        for (long offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
                std::strcmp(name, ".git") == 0) {
                continue;
            }
            unsigned char type = entry->d_type;
            struct stat st {};
            if (type == DT_REG || type == DT_UNKNOWN) {
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                if (S_ISREG(st.st_mode)) {
                    bytes += static_cast<long long>(st.st_blocks) * 512;
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                queue.push(path + "/" + name);
            }
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 8;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
        threads = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || threads < 1) {
        std::fputs("usage: quorvel-bench-reference [-j THREADS] FOLDER...\n", stderr);
        return 2;
    }
    Queue queue;
    for (int i = first; i < argc; ++i) {
        queue.push(argv[i]);
    }
    std::atomic<long long> total{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<char> buffer(32 * 1024);
            long long bytes = 0;
            std::string folder;
            while (queue.pop(folder)) {
                bytes += walkFolder(folder, queue, buffer);
                queue.done();
            }
            total += bytes;
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    std::printf("%lld\n", total.load());
    return 0;
}
