/*
 * Checks the declared defaults against a table of literals, then the path list and text scale
 * helpers. The first test opens a store inside a temporary home where no settings file exists, so
 * its reads have to fall back on defaults. It ends by flushing the store and confirming that no
 * file has appeared.
 */
#include "core/SettingsKeys.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <variant>

#include "platform/SettingsStore.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

TEST(SettingsKeys, AFreshStoreReadsEveryDefaultAndWritesNothing) {
    // Created before the store, because the default file is expected to lie inside this home.
    TempHome home;
    SettingsStore store(SettingsStore::defaultFile());
    EXPECT_EQ(store.file(), home.path(".config/quorvel-linux/settings.json"));

    using Default = std::variant<bool, std::int64_t, std::string>;
    // Names and defaults spelt out as literals, so that a changed declaration fails here. The rows
    // must keep the order of declared, as the two are compared by index.
    const std::pair<const char*, Default> table[] = {
        {"confirmBeforeCleaning", false},
        {"moveToTrash", true},
        {"linuxProjectRootPathsText", std::string()},
        {"linuxCustomFoldersText", std::string()},
        {"linuxExcludedPathsText", std::string()},
        {"rescanIntervalMinutes", std::int64_t{15}},
        {"notifyThresholdGB", std::int64_t{5}},
        {"autoCleanEnabled", false},
        {"autoCleanThresholdGB", std::int64_t{10}},
        {"autoCleanMinAgeDays", std::int64_t{0}},
        {"projectAutoCleanEnabled", false},
        {"projectAutoCleanFreeSpaceGB", std::int64_t{20}},
        {"projectAutoCleanIdleDays", std::int64_t{7}},
        {"projectAutoCleanDependencies", false},
        {"projectAutoCleanSelectedOnly", false},
        {"projectAutoCleanPathsText", std::string()},
        {"networkSpeedTestEnabled", true},
        {"smartTriggersEnabled", false},
        {"smartTriggerMinAgeDays", std::int64_t{0}},
        {"backgroundScanEnabled", false},
        {"backgroundScanIntervalMinutes", std::int64_t{15}},
        {"launchAtLogin", false},
        {"showHallOfShame", true},
        {"fontSizePreference", std::string("medium")},
        {"debugLogsEnabled", false},
        {"shareAnonymousStats", true},
        {"hasCompletedFirstManualCleanConfirm", false},
        {"linuxShowAppDataPicker", false},
        {"linuxInboxNotifications", false},
        {"linuxHasSeenOnboarding", false},
        {"linuxArchiveDestination", std::string()},
        {"linuxArchiveMinAgeDays", std::int64_t{90}},
    };
    // Strings are converted explicitly to fill the string alternative. Comparing variants also
    // compares which alternative is held, so an integer 0 does not pass for false.
    const std::vector<Default> declared = {
        settings::confirmBeforeCleaning.defaultValue,
        settings::moveToTrash.defaultValue,
        std::string(settings::linuxProjectRootPathsText.defaultValue),
        std::string(settings::linuxCustomFoldersText.defaultValue),
        std::string(settings::linuxExcludedPathsText.defaultValue),
        settings::rescanIntervalMinutes.defaultValue,
        settings::notifyThresholdGB.defaultValue,
        settings::autoCleanEnabled.defaultValue,
        settings::autoCleanThresholdGB.defaultValue,
        settings::autoCleanMinAgeDays.defaultValue,
        settings::projectAutoCleanEnabled.defaultValue,
        settings::projectAutoCleanFreeSpaceGB.defaultValue,
        settings::projectAutoCleanIdleDays.defaultValue,
        settings::projectAutoCleanDependencies.defaultValue,
        settings::projectAutoCleanSelectedOnly.defaultValue,
        std::string(settings::projectAutoCleanPathsText.defaultValue),
        settings::networkSpeedTestEnabled.defaultValue,
        settings::smartTriggersEnabled.defaultValue,
        settings::smartTriggerMinAgeDays.defaultValue,
        settings::backgroundScanEnabled.defaultValue,
        settings::backgroundScanIntervalMinutes.defaultValue,
        settings::launchAtLogin.defaultValue,
        settings::showHallOfShame.defaultValue,
        std::string(settings::fontSizePreference.defaultValue),
        settings::debugLogsEnabled.defaultValue,
        settings::shareAnonymousStats.defaultValue,
        settings::hasCompletedFirstManualCleanConfirm.defaultValue,
        settings::linuxShowAppDataPicker.defaultValue,
        settings::linuxInboxNotifications.defaultValue,
        settings::linuxHasSeenOnboarding.defaultValue,
        std::string(settings::linuxArchiveDestination.defaultValue),
        settings::linuxArchiveMinAgeDays.defaultValue,
    };
    // Fatal, unlike the other checks: the loop below indexes table up to declared.size() and would
    // run past its end if a row were missing.
    ASSERT_EQ(std::size(table), declared.size());
    for (std::size_t i = 0; i < declared.size(); ++i) {
        EXPECT_EQ(declared[i], table[i].second) << table[i].first;
        // The alternative held by the row picks T, so a key is read with the type of its expected
        // default: bool, std::int64_t or std::string.
        std::visit(
            [&](const auto& expected) {
                using T = std::decay_t<decltype(expected)>;
                EXPECT_EQ(store.persisted<T>(PlainSettingKey{table[i].first}, expected), expected)
                    << table[i].first;
                // Asked after the read, so a read that stored its fallback would be noticed.
                EXPECT_FALSE(store.contains(PlainSettingKey{table[i].first}));
            },
            table[i].second);
    }
    EXPECT_EQ(settings::rescanIntervalMinutes.name, "rescanIntervalMinutes");
    EXPECT_EQ(store.value(settings::rescanIntervalMinutes), 15);
    EXPECT_EQ(store.value(settings::fontSizePreference), "medium");
    // Plain keys are declared without a default; with nothing stored these reads give false, 0 or
    // an empty result.
    EXPECT_FALSE(store.boolean(settings::linuxShowUpdatesTab));
    EXPECT_EQ(store.number(settings::linuxInboxFirstSeen), 0);
    EXPECT_FALSE(store.text(settings::linuxInstallID));
    EXPECT_FALSE(store.data(settings::linuxInboxCache));
    // Flushing comes first so that a pending write would reach the disk before the file is looked
    // for; access returns 0 only if the file exists.
    EXPECT_TRUE(store.flush());
    EXPECT_NE(::access(store.file().c_str(), F_OK), 0) << "nothing is written by reads";
}

TEST(SettingsKeys, PathListsAndTextScale) {
    struct Case {
        const char* text;
        std::vector<std::string> paths;
    } cases[] = {
        {"", {}},
        {" ;/home/u/code;; ", {"/home/u/code"}},
        {"/a; /b", {"/a", "/b"}},
        {"/a;;/b ;", {"/a", "/b"}},
        {"\n/a b\t;\r\n/c\u00A0", {"/a b", "/c"}},
    };
    // " ;/home/u/code;; " splits into four pieces, of which only the path is left after trimming.
    // In the last case the blank inside "/a b" stays, while the tab, line breaks and no-break
    // space at the ends go.
    for (const auto& c : cases) {
        EXPECT_EQ(settings::pathList(c.text), c.paths) << c.text;
    }
    // pathList trims the blank that follows the semicolon, so an appended list splits back into
    // the same two paths.
    EXPECT_EQ(settings::appendingPath("/home/u/a", "/home/u/b"), "/home/u/a; /home/u/b");
    EXPECT_EQ(settings::appendingPath("", "/home/u/b"), "/home/u/b");

    EXPECT_EQ(settings::textScale("medium"), 1.0);
    EXPECT_EQ(settings::textScale("large"), 1.2);
    EXPECT_EQ(settings::textScale("extraLarge"), 1.4);
    EXPECT_EQ(settings::textScale("Large"), 1.0);
    EXPECT_EQ(settings::textScale("huge"), 1.0);
    // 1.4 has no exact binary form, so the product is compared with a tolerance of a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(22 * settings::textScale("extraLarge"), 30.8);
}

}  // namespace
}  // namespace quorvel
