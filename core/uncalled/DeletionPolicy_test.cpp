/*
 * Tests the deletion policy in three steps: the full decision table, the text and JSON forms, and
 * the lookup of the preference in a settings store. The store test builds on itself, each step
 * relying on the values set before it, so its order matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/SettingsKeys.hpp"
#include "core/uncalled/DeletionPolicy.hpp"
#include "platform/SettingsStore.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

TEST(DeletionPolicy, DispositionTable) {
    using R = DeletionRisk;
    using P = DeletionPreference;
    constexpr auto permanent = FilesystemDisposition::permanent;
    constexpr auto trash = FilesystemDisposition::trash;
    // Four risks times three preferences make twelve rows, so each combination is covered. A new
    // enumerator needs new rows here.
    struct Case {
        R risk;
        P preference;
        FilesystemDisposition expected;
    } cases[] = {
        {R::dangerousPlus, P::byRisk, permanent},
        {R::dangerousPlus, P::alwaysTrash, permanent},
        {R::dangerousPlus, P::alwaysPermanent, permanent},
        {R::safe, P::byRisk, permanent},
        {R::warning, P::byRisk, trash},
        {R::danger, P::byRisk, trash},
        {R::safe, P::alwaysTrash, trash},
        {R::warning, P::alwaysTrash, trash},
        {R::danger, P::alwaysTrash, trash},
        {R::safe, P::alwaysPermanent, permanent},
        {R::warning, P::alwaysPermanent, permanent},
        {R::danger, P::alwaysPermanent, permanent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeletionPolicy::disposition(c.risk, c.preference), c.expected)
            << toString(c.risk) << " " << toString(c.preference);
    }
}

TEST(DeletionPolicy, RawTextsAndJsonForm) {
    std::vector<std::string> risks, preferences;
    for (auto r : kAllDeletionRisks) {
        risks.emplace_back(toString(r));
        // Goes through to_json and back through from_json, which nlohmann finds by
        // argument-dependent lookup in the enum's namespace.
        EXPECT_EQ(nlohmann::json(r).get<DeletionRisk>(), r);
    }
    for (auto p : kAllDeletionPreferences) {
        preferences.emplace_back(toString(p));
        EXPECT_EQ(nlohmann::json(p).get<DeletionPreference>(), p);
    }
    // The order is that of the kAll arrays, so reordering or extending them fails here too.
    EXPECT_EQ(risks, (std::vector<std::string>{"safe", "warning", "danger", "dangerousPlus"}));
    EXPECT_EQ(preferences, (std::vector<std::string>{"byRisk", "alwaysTrash", "alwaysPermanent"}));
    EXPECT_EQ(nlohmann::json(DeletionRisk::dangerousPlus).dump(), "\"dangerousPlus\"");
    // The first value is a string in the wrong case, the second is not a string at all. The two
    // may throw different exception types, hence the check for any.
    EXPECT_ANY_THROW(nlohmann::json("Safe").get<DeletionRisk>());
    EXPECT_ANY_THROW(nlohmann::json(1).get<DeletionPreference>());
    EXPECT_EQ(filesystemDispositionFromString("trash"), FilesystemDisposition::trash);
    EXPECT_EQ(filesystemDispositionFromString("Trash"), std::nullopt);
}

TEST(DeletionPolicy, PreferenceFromTheSettingsStore) {
    TempHome home;
    SettingsStore store(home.path("settings.json"));
    // Nothing is stored, so the result is byRisk although moveToTrash has a default of true.
    EXPECT_EQ(DeletionPolicy::preference(store), DeletionPreference::byRisk);

    store.set(settings::moveToTrash, false);
    EXPECT_EQ(DeletionPolicy::preference(store), DeletionPreference::alwaysPermanent);
    store.set(settings::moveToTrash, true);
    EXPECT_EQ(DeletionPolicy::preference(store), DeletionPreference::alwaysTrash);

    // Matches neither as plain text nor once decoded, so the moveToTrash value of true set above
    // decides.
    store.setText(settings::deletionPreference, "sometimes");
    EXPECT_EQ(DeletionPolicy::preference(store), DeletionPreference::alwaysTrash);
    // A recognised text wins over the stored moveToTrash, which would give alwaysTrash.
    store.setText(settings::deletionPreference, "byRisk");
    EXPECT_EQ(DeletionPolicy::preference(store), DeletionPreference::byRisk);
    // Stored as JSON text, so this exercises the second, decoding attempt.
    store.setPersisted<std::string>(settings::deletionPreference, "alwaysPermanent");
    EXPECT_EQ(DeletionPolicy::preference(store), DeletionPreference::alwaysPermanent);
    // moveToTrash is still true although the preference is now alwaysPermanent: the lookup does
    // not align the two keys.
    EXPECT_FALSE(store.value(settings::moveToTrash) == false) << "nothing written back";
}

}  // namespace
}  // namespace quorvel
