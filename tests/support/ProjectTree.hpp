#pragma once

#include <string>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

// A small projects tree in ~/Projects of a temporary home:
//   alpha/  package.json, node_modules/left-pad/index.js,
//           .cache/tool/{package.json, node_modules/}   (hidden: never entered)
//   beta/   Cargo.toml, target/debug/beta, target/cargo-timings/cargo-timing.html (95.3 s),
//           vendor/dep/{package.json, node_modules/}     (vendor: never entered)
struct ProjectTree {
    explicit ProjectTree(const TempHome& home);

    std::string root;   // ~/Projects
    std::string alpha;  // ~/Projects/alpha
    std::string beta;   // ~/Projects/beta
    std::string alphaModules() const { return alpha + "/node_modules"; }
    std::string betaTarget() const { return beta + "/target"; }
};

}  // namespace quorvel::testing
