#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/CleanupRecordSummary.hpp"
#include "desktop/ui/Field.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Setting.hpp"
#include "desktop/ui/View.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxHistorySummary.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Uuid.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// The "history" window: what past cleanups freed (the last 30 days with a
// daily bar chart, all time, the biggest one) and every recorded cleanup,
// newest first, each expandable into its full record, from which items still
// in the Trash are put back. It writes nothing but through a restore.
class CleaningHistory : public ui::View {
public:
    static constexpr double plotHeight = 150;
    static constexpr ui::Colour historyGreen{52.0 / 255, 199.0 / 255, 89.0 / 255, 1.0};
    static constexpr ui::Colour cardFill{0.18, 0.20, 0.21, 1.0};
    static constexpr ui::Colour gridLine{1.0, 1.0, 1.0, 0.14};

    // What the window asks of the window table and the widget adapter.
    struct Hooks {
        std::function<void()> dismiss;
        // Installs the control style and queues the button classification.
        std::function<void()> styleControls;
        // An item came back to this path from the Trash (the main window
        // then no longer selects it for the next clean-up).
        std::function<void(const std::string& originalPath)> restored;
    };

    // What a load read: every record's summary, newest first, and in full
    // the records asked for that are still there; or why it could not.
    struct Loaded {
        std::vector<CleanupRecordSummary> records{};
        std::map<Uuid, LinuxCleanHistory::Opened> opened{};
        std::optional<std::string> error{};
    };

    // The library the window reads through; live() is this machine's. Both
    // block and run off the main thread.
    struct Services {
        // The history of a home folder, with the given records in full
        // (LinuxCleanHistory::loadSummaries and loadRecord).
        std::function<Loaded(const std::string& home, const std::set<Uuid>& open)> load;
        // One record in full, or why it could not be read (an empty
        // optional record: it is gone).
        std::function<Loaded(const std::string& home, const Uuid& id)> open;

        static Services live();
    };

    // store outlives the window and its tasks (the shared store does): a load
    // or restore the user started finishes after the window closed.
    CleaningHistory(rt::Executor& mainExecutor, SettingsStore& store, std::string home, Hooks hooks,
                    Services services = Services::live());
    ~CleaningHistory() override;
    CleaningHistory(const CleaningHistory&) = delete;
    CleaningHistory& operator=(const CleaningHistory&) = delete;

    ui::Host& host() { return host_; }
    ui::Node body() override;

    // Each showing: styles the buttons; the first one also loads.
    void appeared();
    // Starts a load unless one is running.
    void reload();

    bool loading() const { return state_->loading.get(); }
    bool hasLoaded() const { return state_->hasLoaded.get(); }
    const std::string& errorMessage() const { return state_->errorMessage.get(); }
    const LinuxHistorySummary& summary() const { return state_->summary.get(); }
    bool restoring() const { return state_->busyItem->has_value(); }
    // A record opened by its row is still being read.
    bool opening() const { return !state_->opening->empty(); }
    // Loads whose result came back, applied or dropped as stale.
    std::size_t loadsEnded() const { return state_->loadsEnded; }

    // The text of one command result of a record.
    static std::string commandLine(const CleanupRecord::Command& command);

private:
    // A record opened by its row, with its items still in the Trash (in
    // order: a set of a quarter of a million ids would cost more than the
    // items' own ids).
    struct OpenRecord {
        CleanupRecord record;
        std::vector<Uuid> restorable;
    };
    // A load with its records made ready to show, off the main thread: a
    // quarter of a million Trash ids take a while to sort.
    struct Prepared {
        std::vector<CleanupRecordSummary> records;
        std::map<Uuid, std::shared_ptr<const OpenRecord>> opened;
        std::optional<std::string> error;
    };
    static Prepared prepare(Loaded loaded);

    // Shared with running loads and restores, which end after the window
    // may have gone.
    struct State {
        State(ui::Host& host, SettingsStore& store, std::string home, Hooks hooks,
              Services services);
        SettingsStore& store;
        std::string home;
        Hooks hooks;
        Services services;
        ui::Setting<std::string> fontSize;
        ui::Field<std::vector<CleanupRecordSummary>> records;
        // The records of expanded rows, read in full when a row opens.
        ui::Field<std::map<Uuid, std::shared_ptr<const OpenRecord>>> opened;
        ui::Field<std::set<Uuid>> opening;
        ui::Field<LinuxHistorySummary> summary;
        ui::Field<std::string> errorMessage;
        ui::Field<std::optional<Uuid>> busyItem;
        ui::Field<std::set<Uuid>> expanded;
        ui::Field<bool> loading;
        ui::Field<bool> hasLoaded;
        bool started = false;
        // The number of the newest load; an older one ends without applying.
        std::uint64_t newestLoad = 0;
        std::size_t loadsEnded = 0;
        void styleControls() const;
    };

    static rt::Task<void> finishReload(std::shared_ptr<State> state,
                                       std::optional<std::string> notice);
    static rt::Task<void> restoring(std::shared_ptr<State> state, Uuid recordID, Uuid itemID,
                                    std::string originalPath);
    static rt::Task<void> opening(std::shared_ptr<State> state, Uuid id);
    void restore(const CleanupRecord::Item& item, const Uuid& recordID);
    void toggle(const Uuid& id);

    ui::Node header();
    ui::Node status(const std::string& text) const;
    ui::Node statLabel(const std::string& caption) const;
    ui::Node heroCard();
    ui::Node statsRow();
    ui::Node statCard(const std::string& title, const std::string& value,
                      const ui::Colour& valueColour, const std::string& detail) const;
    ui::Node recentCard();
    ui::Node recentRow(const LinuxHistorySummary::Row& row);
    ui::Node recordDetail(const std::shared_ptr<const OpenRecord>& opened);
    ui::Node recordItem(const CleanupRecord::Item& item, const Uuid& recordID,
                        const std::vector<Uuid>& restorable);
    ui::Node chart() const;
    ui::Node gridLines() const;
    ui::Node bars() const;
    ui::Node dateAxis() const;
    ui::Node yAxis() const;

    ui::Host host_;
    std::shared_ptr<State> state_;
};

}  // namespace quorvel
