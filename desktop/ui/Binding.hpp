#pragma once

#include <functional>
#include <utility>

namespace quorvel::ui {

// A two-way link to a value kept elsewhere (a state field, a setting): what a
// check box, a switch, a text field or a sheet reads and writes.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    static Binding constant(T value) {
        return {[value] { return value; }, [](const T&) {}};
    }
};

}  // namespace quorvel::ui
