// What the library benches share: the machine they ran on, and a private
// home for their files.
#pragma once

#include <string>

namespace quorvel::bench {

// The one, five and fifteen minute load averages, as /proc/loadavg gives them.
std::string load();

// Milliseconds one process start costs through the process runner (the mean
// of 200 runs of true): the floor of any figure that starts one per item.
double processStartMilliseconds();

// This process's own processor seconds so far (user and system), which other
// work on the machine disturbs less than the wall clock.
double processorSeconds();

// What one piece of work took.
struct Timed {
    double wall = 0;
    double processor = 0;
};

// A private temporary home, named in the environment (HOME and the XDG
// folders below it) for the life of the object; removed with it.
class Home {
public:
    explicit Home(const std::string& name);
    ~Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    const std::string& path() const { return root_; }

private:
    std::string root_;
};

}  // namespace quorvel::bench
