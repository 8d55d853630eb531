#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ui/Field.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Setting.hpp"
#include "desktop/ui/View.hpp"
#include "linux/projects/LinuxProjectArchive.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// The "archives" window: finds idle projects, hibernates one into a verified
// archive in a folder the user picks, lists the archives with a restore
// button each and the interrupted runs with a recover button each. All file
// work is the archive client's, run off the main thread; one busy flag keeps
// search, archive, restore and recover from overlapping, and every outcome
// goes to one status line. Each list (candidates, interrupted runs,
// archives) can run to thousands: each makes the rows in sight of a scroll
// area of its own.
class LinuxProjectArchives : public ui::View {
public:
    // What the window asks of the bridge.
    struct Hooks {
        // Shows the folder chooser; the completion runs on the main thread
        // with the chosen path, never on cancel. Empty: "Choose…" does nothing.
        std::function<void(std::function<void(std::string)>)> chooseFolder;
    };
    // The library the window works with; live() is this machine's.
    struct Services {
        // Where the archive helper is installed.
        std::string helperFolder;
        // Holds the roots, the destination and the age; outlives the window.
        SettingsStore* store = nullptr;

        static Services live();
    };

    static constexpr const char* kConfirmation = "HIBERNATE";
    static const std::vector<std::int64_t>& ageChoices();
    // The extra project roots as typed, split at ";" with empty pieces
    // dropped; the client trims and checks them.
    static std::vector<std::string> roots(const std::string& rootsText);

    // On the process's main executor.
    explicit LinuxProjectArchives(Hooks hooks = {}, Services services = Services::live());
    ~LinuxProjectArchives() override;
    LinuxProjectArchives(const LinuxProjectArchives&) = delete;
    LinuxProjectArchives& operator=(const LinuxProjectArchives&) = delete;

    ui::Host& host() { return host_; }
    ui::Node body() override;
    // A load, search, archive, restore or recover is still running.
    bool running() const { return state_->running > 0; }

private:
    using Candidate = LinuxProjectArchive::Candidate;
    using Pending = LinuxProjectArchive::Pending;
    using Record = LinuxProjectArchive::Record;
    // A list as the helper gave it, shared by the renders that show it.
    template <class T>
    using Listed = std::shared_ptr<const std::vector<T>>;

    // Shared with running tasks, which finish after the window went.
    struct State {
        State(ui::Host& host, Hooks hooks, Services services);
        Hooks hooks;
        Services services;
        ui::Setting<std::string> rootsText;
        ui::Setting<std::string> destination;
        ui::Setting<std::int64_t> minAgeDays;
        ui::Field<Listed<Candidate>> candidates;
        ui::Field<std::string> project;
        ui::Field<std::string> confirmation;
        ui::Field<Listed<Pending>> pending;
        ui::Field<Listed<Record>> records;
        ui::Field<bool> busy;
        ui::Field<std::string> message;
        int running = 0;  // tasks started and not yet ended
    };
    // Counts a task for as long as its frame lives.
    struct Running {
        explicit Running(State& state) : state(state) { ++state.running; }
        ~Running() { --state.running; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        State& state;
    };

    // afterOperation: the status line holds an operation's outcome, which a
    // failing load adds to instead of replacing.
    static void reload(const std::shared_ptr<State>& state, bool afterOperation = false);
    static void findCandidates(const std::shared_ptr<State>& state);
    static void archive(const std::shared_ptr<State>& state);
    static void restore(const std::shared_ptr<State>& state, const Record& record);
    static void recover(const std::shared_ptr<State>& state, const Pending& entry);
    static void chooseFolder(const std::shared_ptr<State>& state, bool forDestination);

    static void reportLoadFailure(State& state, const std::string& error, bool afterOperation);
    static rt::Task<void> reloading(std::shared_ptr<State> state, bool afterOperation);
    static rt::Task<void> searching(std::shared_ptr<State> state, std::vector<std::string> roots,
                                    std::int64_t minAgeDays);
    static rt::Task<void> archiving(std::shared_ptr<State> state, std::string project,
                                    std::string destination, std::vector<std::string> roots);
    static rt::Task<void> restoring(std::shared_ptr<State> state, Record record,
                                    std::vector<std::string> roots);
    static rt::Task<void> recovering(std::shared_ptr<State> state, Pending entry,
                                     std::vector<std::string> roots);

    static ui::Node ageRow(const std::shared_ptr<State>& state);
    // A row reads its item and whether the window is busy, nothing else.
    static ui::Node candidateRow(const std::shared_ptr<State>& state, const Candidate& candidate,
                                 bool busy);
    static ui::Node pendingEntry(const std::shared_ptr<State>& state, const Pending& entry,
                                 bool busy);
    static ui::Node recordCard(const std::shared_ptr<State>& state, const Record& record,
                               bool busy);

    ui::Host host_;
    std::shared_ptr<State> state_;
};

}  // namespace quorvel
