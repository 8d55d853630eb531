#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/rt/Spawn.hpp"

namespace quorvel {

// An ordered map over items with at most limit bodies running at once, each on
// a child task of the caller (so cancellation and task-local values reach it).
// A limit below 2 runs one item at a time. Result i belongs to item i whatever
// the order of completion. There is no cancellation test of its own: every item
// is still handed to body, which decides whether to return early. Bodies are
// not expected to throw; if one does, the remaining items still run and the
// first exception is rethrown at the end.
template <class T, class Body>
auto mapLimit(const std::vector<T>& items, int limit, Body body)
    -> std::vector<std::decay_t<std::invoke_result_t<Body&, const T&>>> {
    using R = std::decay_t<std::invoke_result_t<Body&, const T&>>;
    if (items.empty()) {
        return {};
    }
    const std::size_t width =
        std::min(items.size(), limit >= 2 ? static_cast<std::size_t>(limit) : std::size_t{1});

    // Each slot is written by exactly one child; joining the children orders
    // those writes before the reads below.
    std::vector<std::optional<R>> slots(items.size());
    std::atomic<std::size_t> next{0};
    auto runner = [&] {
        for (std::size_t i = next.fetch_add(1); i < items.size(); i = next.fetch_add(1)) {
            slots[i].emplace(body(items[i]));
        }
    };
    {
        std::vector<rt::JoinHandle<void>> children;
        children.reserve(width);
        for (std::size_t k = 0; k < width; ++k) {
            children.push_back(rt::spawn(runner));
        }
        for (auto& child : children) {
            child.join();
        }
    }
    std::vector<R> results;
    results.reserve(items.size());
    for (auto& slot : slots) {
        results.push_back(std::move(*slot));
    }
    return results;
}

}  // namespace quorvel
