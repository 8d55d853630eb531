/*
 * Checks the mode switch and the launch alignment of LinuxCleaningMode against a real
 * SettingsStore in a temporary home, with the panel's file and the mirror replaced by lambdas that
 * record their calls. The mode refers to the store and the lambdas to the recorder, so each test
 * makes the mode last. The recorded calls show the order and number of writes; the store, the mode
 * and the returned Written show which choice survived a failure.
 */
#include "linux/desktop/LinuxCleaningMode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/SettingsKeys.hpp"
#include "platform/SettingsStore.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// The three places the mode is kept, as a fake panel file and mirror record
// them: what each was given, in order.
struct Places {
    // The lambdas read both flags at the time of a call, not when they are made.
    bool panelFails = false;
    bool mirrorFails = false;
    std::vector<std::string> writes{};

    // The lambdas hold this object and the store by address, so both must stay in place while the
    // mode can call them. Each records its call before it may throw, so a failed attempt counts as
    // a write too.
    LinuxCleaningMode::Services services(SettingsStore& store) {
        LinuxCleaningMode::Services services;
        services.savePanel = [this](bool moveToTrash) {
            writes.push_back(std::string("panel ") + (moveToTrash ? "trash" : "permanent"));
            if (panelFails) {
                throw std::runtime_error("read-only");
            }
        };
        services.saveMirror = [this, &store](const SettingsStore& given) {
            EXPECT_EQ(&given, &store);
            // Read from the store during the call, so the entry shows whether the key was already
            // updated: a permanent choice whose panel write failed gives "panel permanent", then
            // "mirror trash".
            writes.push_back(std::string("mirror ") +
                             (given.value(settings::moveToTrash) ? "trash" : "permanent"));
            if (mirrorFails) {
                throw std::runtime_error("full");
            }
        };
        return services;
    }
};

// The third and fourth rows differ only in unkept. In both the panel write throws and the key ends
// as Trash, but holdUntilQuit leaves permanent in mode() and unsaved(), while trash leaves nothing
// held. The last row shows that a failed switch to Trash has nothing to hold.
TEST(LinuxCleaningMode, ASwitchWritesEachPlaceOnceAndAnUnkeptPermanentChoiceFallsBack) {
    using Unkept = LinuxCleaningMode::Unkept;
    struct Case {
        const char* name;
        CleanupMode choice;
        bool panelFails;
        Unkept unkept;
        bool stored;                         // the store's key after the switch
        CleanupMode cleans;                  // what this program cleans with
        std::optional<CleanupMode> unsaved;  // the choice held until the program quits
        std::string mirrored;
    };
    constexpr CleanupMode trash = CleanupMode::trash;
    constexpr CleanupMode permanent = CleanupMode::permanent;
    const Case cases[] = {
        {"permanent, kept", permanent, false, Unkept::holdUntilQuit, false, permanent, std::nullopt,
         "mirror permanent"},
        {"trash, kept", trash, false, Unkept::trash, true, trash, std::nullopt, "mirror trash"},
        {"permanent, panel fails, settings", permanent, true, Unkept::holdUntilQuit, true,
         permanent, permanent, "mirror trash"},
        {"permanent, panel fails, welcome", permanent, true, Unkept::trash, true, trash,
         std::nullopt, "mirror trash"},
        {"trash, panel fails", trash, true, Unkept::holdUntilQuit, true, trash, std::nullopt,
         "mirror trash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        SettingsStore store(home.path("settings.json"));
        Places places{c.panelFails};
        LinuxCleaningMode mode(store, places.services(store));
        // A choice a failure held before no longer holds after a fresh one.
        mode.select(c.choice == trash ? permanent : trash);

        const LinuxCleaningMode::Written written = mode.choose(c.choice, c.unkept);
        // Comparing the whole vector makes a repeated, missing or reordered write fail the row.
        EXPECT_EQ(places.writes,
                  (std::vector<std::string>{std::string("panel ") + std::string(toString(c.choice)),
                                            c.mirrored}));
        EXPECT_EQ(store.value(settings::moveToTrash), c.stored);
        EXPECT_EQ(mode.mode(), c.cleans);
        EXPECT_EQ(written.mode, c.cleans);
        EXPECT_EQ(mode.unsaved(), c.unsaved);
        EXPECT_EQ(written.panelError,
                  c.panelFails ? std::optional<std::string>("read-only") : std::nullopt);
        EXPECT_EQ(written.mirrorError, std::nullopt);
        EXPECT_TRUE(written.stored);
        // Only what was written is on disk: a second store reads the key back.
        EXPECT_EQ(SettingsStore(home.path("settings.json")).value(settings::moveToTrash), c.stored);
    }
}

TEST(LinuxCleaningMode, TheLaunchWritesTheStoredModeAndTrashWhenThePanelCannotTakeIt) {
    for (bool panelFails : {false, true}) {
        SCOPED_TRACE(panelFails ? "panel fails" : "panel kept");
        testing::TempHome home;
        SettingsStore store(home.path("settings.json"));
        // Starts from permanent, so that the fall back to Trash after a failed panel write shows
        // as a change of the key from false to true.
        store.set(settings::moveToTrash, false);
        // The mirror fails in both rounds: its error is only reported and changes neither the key
        // nor the mode.
        Places places{panelFails, true};
        LinuxCleaningMode mode(store, places.services(store));

        const LinuxCleaningMode::Written written = mode.align();
        EXPECT_EQ(places.writes,
                  (std::vector<std::string>{"panel permanent",
                                            panelFails ? "mirror trash" : "mirror permanent"}));
        EXPECT_EQ(store.value(settings::moveToTrash), panelFails);
        EXPECT_EQ(written.mode, panelFails ? CleanupMode::trash : CleanupMode::permanent);
        EXPECT_EQ(written.mirrorError, std::optional<std::string>("full"));
        EXPECT_EQ(written.panelError.has_value(), panelFails);
    }
}

TEST(LinuxCleaningMode, WithoutPlacesTheSelectionHoldsAndTheStoreDecides) {
    testing::TempHome home;
    SettingsStore store(home.path("settings.json"));
    // Both functions are empty here, and calling an empty std::function would throw, so choose()
    // below also shows that a missing place is skipped.
    LinuxCleaningMode mode(store, {});
    EXPECT_EQ(mode.mode(), CleanupMode::trash);
    mode.select(CleanupMode::permanent);
    EXPECT_EQ(mode.mode(), CleanupMode::permanent);
    EXPECT_TRUE(store.value(settings::moveToTrash));  // selecting writes nothing
    // A missing panel function counts as no failure, so permanent is stored even with
    // Unkept::trash.
    EXPECT_EQ(mode.choose(CleanupMode::permanent, LinuxCleaningMode::Unkept::trash).mode,
              CleanupMode::permanent);
    EXPECT_EQ(mode.unsaved(), std::nullopt);
    EXPECT_FALSE(store.value(settings::moveToTrash));
}

}  // namespace
}  // namespace quorvel
