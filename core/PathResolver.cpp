/*
 * Expands a path pattern by walking its components from a base folder. Plain components are
 * appended untested, those with a "*" branch into the matching entries of the folder reached so
 * far, and each finished walk adds one result. expand prepares the text and starts the walk at
 * "/".
 */
#include "core/PathResolver.hpp"

#include <fnmatch.h>

#include <optional>

#include "platform/Paths.hpp"

namespace quorvel {

namespace {

void expandInto(const std::vector<std::string>& components, std::size_t index,
                const std::string& base, std::vector<std::string>& out) {
    if (index == components.size()) {
        out.push_back(base);
        return;
    }
    const std::string& component = components[index];
    if (component.find('*') == std::string::npos) {
        expandInto(components, index + 1, paths::join(base, component), out);
        return;
    }
    auto names = paths::listFolder(base);
    // A base that cannot be listed ends this branch alone; sibling branches go on.
    if (!names) {
        return;
    }
    // A lone "*" matches every name, so fnmatch is skipped for it.
    bool everything = component == "*";
    for (const auto& name : *names) {
        if (everything || ::fnmatch(component.c_str(), name.c_str(), 0) == 0) {
            expandInto(components, index + 1, paths::join(base, name), out);
        }
    }
}

}  // namespace

std::vector<std::string> PathResolver::expand(std::string_view pattern) {
    std::string expanded = paths::expandTilde(pattern);
    if (expanded.find('*') == std::string::npos) {
        return {expanded};
    }
    std::vector<std::string> components = paths::components(expanded);
    // The walk already starts at "/", so the root component would be redundant.
    if (!components.empty() && components.front() == "/") {
        components.erase(components.begin());
    }
    return expandComponents(components, "/");
}

std::vector<std::string> PathResolver::expandComponents(const std::vector<std::string>& components,
                                                        const std::string& base) {
    std::vector<std::string> out;
    expandInto(components, 0, base, out);
    return out;
}

}  // namespace quorvel
