/*
 * Adapts the bridge's C folder chooser to a std::function: the completion travels through the C
 * context pointer in a heap box, which the callback takes back.
 */
#include "desktop/bridge/LinuxFolderPicker.hpp"

#include <memory>

#include "desktop/bridge/LinuxGtkBridge.h"
#include "platform/rt/Executor.hpp"

namespace quorvel {

namespace {

struct Selection {
    std::function<void(std::string)> completion;
};

void chosen(const char* path, void* context) {
    // Taken back in every case, so the box never outlives the chooser.
    std::unique_ptr<Selection> selection(static_cast<Selection*>(context));
    if (path == nullptr) {
        return;
    }
    // The path ends with this call, so a copy is posted along with the completion.
    rt::mainExecutor().post([completion = std::move(selection->completion),
                             copy = std::string(path)] { completion(copy); });
}

}  // namespace

void LinuxFolderPicker::choose(std::function<void(std::string path)> completion) {
    auto selection = std::make_unique<Selection>(Selection{std::move(completion)});
    // Ownership passes to the chooser until chosen() takes it back.
    quorvel_choose_folder(chosen, selection.release());
}

}  // namespace quorvel
