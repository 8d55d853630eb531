/*
 * Exercises a file-backed settings store through its public calls and through the raw JSON it
 * leaves on disk, with each case working in its own TempHome. A typical case writes with one store
 * object, parses the file to see the stored form, then opens a second object on the same path, so
 * the value must have come from the file and not from memory. Malformed content, a path that
 * cannot be written, threads beside forked processes, and change callbacks have their own cases.
 * Static assertions ahead of the cases fix which argument types count as a key, so breaking that
 * rule stops the build.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/SettingsStore.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// Masks off the file type bits, so the result compares directly with an octal mode such as 0600.
// When stat fails the expectation is recorded and the zeroed struct yields 0, which matches
// neither mode the cases look for.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Keys of every kind the program declares (its own keys and their defaults
// are tested beside them, in core/).
namespace settings {
inline constexpr SettingKey<bool> moveToTrash{"moveToTrash", true};
inline constexpr SettingKey<bool> showHallOfShame{"showHallOfShame", true};
inline constexpr SettingKey<bool> linuxHasSeenOnboarding{"linuxHasSeenOnboarding", false};
// The integer defaults all differ (15, 5, 10, 7, 90), so a read that fell back to another key's
// default would show up as a wrong number.
inline constexpr SettingKey<std::int64_t> rescanIntervalMinutes{"rescanIntervalMinutes", 15};
inline constexpr SettingKey<std::int64_t> notifyThresholdGB{"notifyThresholdGB", 5};
inline constexpr SettingKey<std::int64_t> autoCleanThresholdGB{"autoCleanThresholdGB", 10};
inline constexpr SettingKey<std::int64_t> projectAutoCleanIdleDays{"projectAutoCleanIdleDays", 7};
inline constexpr SettingKey<std::int64_t> linuxArchiveMinAgeDays{"linuxArchiveMinAgeDays", 90};
inline constexpr SettingKey<std::string> fontSizePreference{"fontSizePreference", "medium"};
inline constexpr SettingKey<std::string> linuxArchiveDestination{"linuxArchiveDestination", ""};
// These keys carry no default. An absent one reads as false, 0 or nothing, and persisted() needs a
// fallback from the caller.
inline constexpr PlainSettingKey linuxShowUpdatesTab{"linuxShowUpdatesTab"};
inline constexpr PlainSettingKey linuxInboxCache{"linuxInboxCache"};
inline constexpr PlainSettingKey linuxInboxFirstSeen{"linuxInboxFirstSeen"};
inline constexpr PlainSettingKey linuxInstallID{"linuxInstallID"};
}  // namespace settings

// The parser throws on text that is not complete JSON, so a half-written file fails the case
// instead of passing for an empty one.
nlohmann::json fileJson(const std::string& path) {
    return nlohmann::json::parse(testing::readFile(path));
}

// A key reaches the store only as a declared one: a literal, or a name held
// as text, does not compile.
template <class Key>
concept StoreTakes = requires(SettingsStore& store, const Key& key) {
    store.contains(key);
    store.text(key);
    store.boolean(key);
    store.number(key);
    store.data(key);
    store.template persisted<bool>(key, false);
    store.template setPersisted<bool>(key, false);
    store.setBoolean(key, true);
    store.setNumber(key, 1);
    store.setText(key, "1");
    store.setData(key, "1");
    store.remove(key);
    store.observe(key, [] {});
};
// A disjunction, because it is used negated: !StoreTakesAny holds only if every call listed here
// is rejected. Negating StoreTakes would already hold when a single one of its calls failed to
// compile, and would let the others slip through.
template <class Key>
concept StoreTakesAny = requires(SettingsStore& store, const Key& key) {
    store.contains(key);
}
|| requires(SettingsStore& store, const Key& key) {
    store.text(key);
}
|| requires(SettingsStore& store, const Key& key) {
    store.boolean(key);
}
|| requires(SettingsStore& store, const Key& key) {
    store.template persisted<bool>(key, false);
}
|| requires(SettingsStore& store, const Key& key) {
    store.template setPersisted<bool>(key, false);
}
|| requires(SettingsStore& store, const Key& key) {
    store.setText(key, "1");
}
|| requires(SettingsStore& store, const Key& key) {
    store.remove(key);
}
|| requires(SettingsStore& store, const Key& key) {
    store.observe(key, [] {});
};
static_assert(StoreTakes<SettingKey<bool>> && StoreTakes<SettingKey<std::string>> &&
              StoreTakes<PlainSettingKey>);
// char[4] stands for a three-letter literal such as "abc", which binds as an array and not as a
// pointer, so both forms need their own check.
static_assert(!StoreTakesAny<const char*> && !StoreTakesAny<char[4]> &&
              !StoreTakesAny<std::string> && !StoreTakesAny<std::string_view>);

TEST(SettingsStore, StoredFormsArePrivateAndSharedWithAnotherStore) {
    TempHome home;
    std::string file = home.path(".config/quorvel-linux/settings.json");
    SettingsStore store(file);
    store.set(settings::rescanIntervalMinutes, std::int64_t{30});
    store.set(settings::moveToTrash, false);
    store.set(settings::fontSizePreference, std::string("large"));
    // A space, quotes and a backslash make the value change when it is encoded, so a missing or
    // doubled escape in either direction would be noticed.
    store.set(settings::linuxArchiveDestination, std::string("/mnt/a \"b\"\\c"));
    store.setBoolean(settings::linuxShowUpdatesTab, true);
    store.setNumber(settings::linuxInboxFirstSeen, 1700000000.5);
    store.setText(settings::linuxInstallID, "ABC");
    // The explicit length of 8 keeps the leading NUL from ending the string at once. The 0xff byte
    // is not valid UTF-8, so these bytes could not be stored as a JSON string directly.
    const std::string bytes("\0\xff{\"x\"}\n", 8);
    store.setData(settings::linuxInboxCache, bytes);

    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(home.path(".config/quorvel-linux")), 0700u);
    // Parsing the file removes one layer of JSON quoting. What remains for a persisted setting is
    // its own JSON text: the integer 30 is the string "30", and the text large still has its inner
    // quotes. Plain values come back as real JSON types.
    nlohmann::json raw = fileJson(file);
    EXPECT_EQ(raw["rescanIntervalMinutes"], "30");
    EXPECT_EQ(raw["moveToTrash"], "false");
    EXPECT_EQ(raw["fontSizePreference"], "\"large\"");
    EXPECT_EQ(raw["linuxArchiveDestination"], R"("/mnt/a \"b\"\\c")");
    EXPECT_EQ(raw["linuxShowUpdatesTab"], true);
    EXPECT_EQ(raw["linuxInboxFirstSeen"], 1700000000.5);
    EXPECT_EQ(raw["linuxInstallID"], "ABC");

    SettingsStore other(file);
    EXPECT_EQ(other.value(settings::rescanIntervalMinutes), 30);
    EXPECT_FALSE(other.value(settings::moveToTrash));
    EXPECT_EQ(other.value(settings::fontSizePreference), "large");
    EXPECT_EQ(other.value(settings::linuxArchiveDestination), "/mnt/a \"b\"\\c");
    EXPECT_TRUE(other.boolean(settings::linuxShowUpdatesTab));
    EXPECT_EQ(other.number(settings::linuxInboxFirstSeen), 1700000000.5);
    EXPECT_EQ(other.text(settings::linuxInstallID), "ABC");
    EXPECT_EQ(other.data(settings::linuxInboxCache), bytes);
    // A persisted setting's text is readable as a plain text and Boolean.
    EXPECT_EQ(other.text(settings::fontSizePreference), "\"large\"");
    EXPECT_FALSE(other.boolean(settings::moveToTrash));
    // The other object has already loaded the file by now, so it can see this write only by
    // noticing that the file was replaced.
    store.set(settings::linuxHasSeenOnboarding, true);
    EXPECT_TRUE(other.boolean(settings::linuxHasSeenOnboarding));
    // The stored entry is the text "30", not a number; number() accepts it because the text is
    // itself a JSON number.
    EXPECT_EQ(other.number(settings::rescanIntervalMinutes), 30);

    // The removed key was written by the first object, which still holds it in memory. The checks
    // below therefore show that a removal elsewhere also clears an entry the object once set
    // itself.
    other.remove(settings::linuxShowUpdatesTab);
    EXPECT_FALSE(store.contains(settings::linuxShowUpdatesTab));
    EXPECT_FALSE(store.boolean(settings::linuxShowUpdatesTab));
    EXPECT_FALSE(fileJson(file).contains("linuxShowUpdatesTab"));
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(SettingsStore, UndecodableValuesReadAsDefaultsUntilReplaced) {
    TempHome home;
    std::string file = home.path(".config/quorvel-linux/settings.json");
    // Most entries are valid JSON but wrong for their declared type: "\"7\"" is a quoted string
    // where digits are wanted, "1.5" is not an integer, and "Large" lacks the inner quotes of a
    // persisted text. futureKey belongs to no declared key and is there to be preserved.
    home.write(".config/quorvel-linux/settings.json", R"({
        "rescanIntervalMinutes": "fifteen",
        "notifyThresholdGB": "\"7\"",
        "autoCleanThresholdGB": "1.5",
        "projectAutoCleanIdleDays": "true",
        "linuxArchiveMinAgeDays": 30,
        "moveToTrash": "1",
        "showHallOfShame": "",
        "fontSizePreference": "Large",
        "linuxArchiveDestination": "/unquoted",
        "linuxInboxCache": {"data": "not base64!"},
        "linuxInstallID": ["a", "list"],
        "futureKey": {"kept": true}
    })");
    SettingsStore store(file);
    EXPECT_EQ(store.value(settings::rescanIntervalMinutes), 15);
    EXPECT_EQ(store.value(settings::notifyThresholdGB), 5);
    EXPECT_EQ(store.value(settings::autoCleanThresholdGB), 10);
    EXPECT_EQ(store.value(settings::projectAutoCleanIdleDays), 7);
    EXPECT_EQ(store.value(settings::linuxArchiveMinAgeDays), 90)
        << "a plain number is no JSON text";
    EXPECT_TRUE(store.value(settings::moveToTrash));
    EXPECT_TRUE(store.value(settings::showHallOfShame));
    EXPECT_EQ(store.value(settings::fontSizePreference), "medium");
    EXPECT_EQ(store.value(settings::linuxArchiveDestination), "");
    EXPECT_FALSE(store.data(settings::linuxInboxCache));
    EXPECT_FALSE(store.text(settings::linuxInstallID));
    // An entry of an unsupported shape has no text, yet its key still counts as present. Presence
    // and readability are separate questions.
    EXPECT_TRUE(store.contains(settings::linuxInstallID));

    // One valid write replaces just the bad entry of its own key. The raw file is then checked to
    // show that the write did not tidy up or drop the neighbours.
    store.set(settings::rescanIntervalMinutes, std::int64_t{60});
    EXPECT_EQ(store.value(settings::rescanIntervalMinutes), 60);
    nlohmann::json raw = fileJson(file);
    EXPECT_EQ(raw["rescanIntervalMinutes"], "60");
    EXPECT_EQ(raw["notifyThresholdGB"], "\"7\"") << "other entries stay as they were";
    EXPECT_EQ(raw["futureKey"], nlohmann::json({{"kept", true}}));
}

TEST(SettingsStore, UnreadableFileReadsAsEmptyAndIsKeptAside) {
    TempHome home;
    // The JSON breaks off inside a string, as after an interrupted write, so the whole file fails
    // to parse and not just one entry.
    std::string file = home.write(".config/quorvel-linux/settings.json", "{\"moveToTrash\": \"fal");
    SettingsStore store(file);
    EXPECT_TRUE(store.value(settings::moveToTrash));
    store.set(settings::moveToTrash, false);
    // A fresh object is used because the first one would answer from what it holds in memory even
    // if the write had not reached the file.
    EXPECT_FALSE(SettingsStore(file).value(settings::moveToTrash));
    EXPECT_EQ(testing::readFile(file + ".unreadable"), "{\"moveToTrash\": \"fal");
}

TEST(SettingsStore, WriteThatCannotReachTheDiskIsKeptAndRetried) {
    TempHome home;
    // The configuration folder's place is taken by a file.
    std::string blocker = home.write("config-blocked", "x");
    // A regular file where a folder is needed makes the write fail for root too, which permission
    // bits would not do.
    SettingsStore store(blocker + "/quorvel-linux/settings.json");
    store.set(settings::notifyThresholdGB, std::int64_t{9});
    EXPECT_EQ(store.value(settings::notifyThresholdGB), 9);
    EXPECT_FALSE(store.flush());
    ::unlink(blocker.c_str());
    // Nothing is set again after the blocker is gone, so flush() alone has to create the folder
    // and write the value it kept. The new object on the next line confirms that 9 is really in
    // the file.
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(SettingsStore(store.file()).value(settings::notifyThresholdGB), 9);
}

TEST(SettingsStore, ConcurrentWritersLoseNoKeyAndLastWriterWins) {
    TempHome home;
    std::string file = home.path(".config/quorvel-linux/settings.json");
    constexpr int kKeys = 40;
    {
        // Two store objects in two threads, and two other processes.
        SettingsStore a(file), b(file);
        std::vector<pid_t> children;
        for (int p = 0; p < 2; ++p) {
            // The children are forked before ta and tb start, so neither can inherit a mutex that
            // one of those threads holds at that moment.
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The child opens its own store instead of using the copies of a and b. It leaves
                // through _exit, so it neither returns into the test runner nor runs destructors
                // for the parent's objects, home included.
                SettingsStore own(file);
                for (int i = 0; i < kKeys; ++i) {
                    own.setPersisted<std::int64_t>(
                        PlainSettingKey{"process" + std::to_string(p) + "." + std::to_string(i)},
                        i);
                    own.setPersisted<std::int64_t>(PlainSettingKey{"shared"}, 100 + p);
                }
                ::_exit(0);
            }
            children.push_back(pid);
        }
        std::thread ta([&] {
            for (int i = 0; i < kKeys; ++i) {
                a.setPersisted<std::int64_t>(PlainSettingKey{"a." + std::to_string(i)}, i);
            }
        });
        std::thread tb([&] {
            for (int i = 0; i < kKeys; ++i) {
                b.setText(PlainSettingKey{"b." + std::to_string(i)}, std::to_string(i));
            }
        });
        ta.join();
        tb.join();
        // Both children must have ended before the file is examined; otherwise keys still to be
        // written would look like lost ones.
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // Each object sees the others' writes without writing itself.
        EXPECT_EQ(a.text(PlainSettingKey{"b.7"}), "7");
        EXPECT_EQ(b.persisted<std::int64_t>(PlainSettingKey{"a.7"}, -1), 7);
    }
    nlohmann::json raw = fileJson(file);
    // Four writers with 40 keys of their own plus the one shared key make 161 entries. A writer
    // that saved a stale copy of the file would erase others' keys and lower the count.
    EXPECT_EQ(raw.size(), std::size_t(4 * kKeys + 1));
    SettingsStore reader(file);
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(reader.persisted<std::int64_t>(PlainSettingKey{"a." + std::to_string(i)}, -1), i);
        EXPECT_EQ(reader.text(PlainSettingKey{"b." + std::to_string(i)}), std::to_string(i));
        EXPECT_EQ(
            reader.persisted<std::int64_t>(PlainSettingKey{"process0." + std::to_string(i)}, -1),
            i);
        EXPECT_EQ(
            reader.persisted<std::int64_t>(PlainSettingKey{"process1." + std::to_string(i)}, -1),
            i);
    }
    // Both children write this key over and over, so either may finish last. The fallback -1 would
    // mean that the key was lost.
    std::int64_t shared = reader.persisted<std::int64_t>(PlainSettingKey{"shared"}, -1);
    EXPECT_TRUE(shared == 100 || shared == 101) << shared;

    SettingsStore first(file), second(file);
    first.set(settings::fontSizePreference, std::string("large"));
    second.set(settings::fontSizePreference, std::string("extraLarge"));
    // The first object wrote "large" itself, so it must give up its own remembered value for the
    // later one in the file.
    EXPECT_EQ(first.value(settings::fontSizePreference), "extraLarge");
}

TEST(SettingsStore, ObserversHearEveryChangeOfTheirKeyUntilCancelled) {
    TempHome home;
    SettingsStore store(home.path("settings.json"));
    std::vector<bool> seen;
    std::atomic<int> other{0};
    // The callback reads the store from inside the notification, which would deadlock if the store
    // still held its mutex while calling. The subscription must be kept in a variable, since
    // destroying it ends the notifications.
    auto onTrash = store.observe(settings::moveToTrash,
                                 [&] { seen.push_back(store.value(settings::moveToTrash)); });
    auto onOther = store.observe(settings::rescanIntervalMinutes, [&] { ++other; });
    store.set(settings::moveToTrash, false);
    store.remove(settings::moveToTrash);
    // After the set the key reads false; after the removal it reads its default, true. A removal
    // is thus announced like a write.
    EXPECT_EQ(seen, (std::vector<bool>{false, true})) << "each call sees the new value";
    EXPECT_EQ(other.load(), 0);

    onTrash.cancel();
    store.set(settings::moveToTrash, false);
    EXPECT_EQ(seen.size(), 2u);

    // A callback may end its own subscription.
    SettingsStore::Subscription once;
    int onceCalls = 0;
    // The variable is declared first so that the callback can refer to it. Cancelling from within
    // must not wait for the running callback to finish, because that callback is the caller.
    once = store.observe(settings::rescanIntervalMinutes, [&] {
        ++onceCalls;
        once.cancel();
    });
    store.set(settings::rescanIntervalMinutes, std::int64_t{1});
    store.set(settings::rescanIntervalMinutes, std::int64_t{2});
    EXPECT_EQ(onceCalls, 1);
    // The other subscription on the same key hears both writes, so one observer leaving during a
    // notification does not silence its neighbour.
    EXPECT_EQ(other.load(), 2);
}

}  // namespace
}  // namespace quorvel
