/*
 * Lays out on disk two small projects, one in the style of npm and one of Cargo, inside a
 * temporary home. The constructor sets the three paths before it writes, and the home's write
 * creates the folders on the way to a file, so the order of the writes does not matter.
 */
#include "tests/support/ProjectTree.hpp"

#include <sys/stat.h>

#include <stdexcept>

namespace quorvel::testing {

namespace {

const char* const kTimingReport = R"(<table class="my-table summary-table">
  <tr><td>Total units:</td><td>12</td></tr>
  <tr><td>Total time:</td><td>95.3s (1m 35.3s)</td></tr>
</table>
)";

}  // namespace

ProjectTree::ProjectTree(const TempHome& home)
    : root(home.mkdirs("Projects")), alpha(root + "/alpha"), beta(root + "/beta") {
    // A default root only counts while nobody else may write to it.
    if (::chmod(root.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot set the mode of " + root);
    }
    home.write("Projects/alpha/package.json", "{\"name\": \"alpha\"}\n");
    home.write("Projects/alpha/node_modules/left-pad/index.js", std::string(5000, 'a'));
    home.write("Projects/alpha/.cache/tool/package.json", "{}\n");
    home.write("Projects/alpha/.cache/tool/node_modules/x.js", "x");
    home.write("Projects/beta/Cargo.toml", "[package]\nname = \"beta\"\n");
    // 9000 bytes against the 5000 under alpha, so the two differ in length.
    home.write("Projects/beta/target/debug/beta", std::string(9000, 'b'));
    home.write("Projects/beta/target/cargo-timings/cargo-timing.html", kTimingReport);
    home.write("Projects/beta/vendor/dep/package.json", "{}\n");
    home.write("Projects/beta/vendor/dep/node_modules/y.js", "y");
}

}  // namespace quorvel::testing
