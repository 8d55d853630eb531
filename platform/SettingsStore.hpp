#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/SettingKey.hpp"

namespace quorvel {

// The per-user key/value settings of the desktop program, kept in one JSON file
// (by default settings.json in the configuration folder quorvel-linux; 0600 in
// a 0700 folder, replaced atomically after every write).
//
// Two stored forms live side by side:
// - Persisted settings hold JSON text: true / false, decimal digits, or a
//   quoted JSON string literal ("\"medium\""). Reading one decodes that text
//   strictly into the declared type; an absent key or text that does not decode
//   reads as the caller's default. Nothing is written by a read.
// - Plain values: a Boolean, a floating-point number, a text or binary data.
//
// The file is one JSON object from key to entry: a JSON string is a text (the
// form of every persisted setting), true/false a Boolean, a number a number,
// and {"data": "<base64>"} binary data. Entries of another shape are kept
// untouched and read as absent.
//
// Thread-safe. Each key has one current value for all users of a store object:
// a write is the value every reader sees next. Several store objects or
// processes may share one file: each write re-reads the file under an
// exclusive lock and changes only its own key, so writes of different keys all
// survive and the last writer of a key wins; reads pick up the file again when
// another writer replaced it. The store reports no errors to its callers: a
// file that cannot be read counts as empty, a write that cannot reach the disk
// is logged, kept in memory and retried by the next write or flush().
class SettingsStore {
public:
    explicit SettingsStore(std::string file);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // <XDG config home>/quorvel-linux/settings.json of the current home folder.
    static std::string defaultFile();
    // The process-wide store at defaultFile(), opened on first use.
    static SettingsStore& shared();

    const std::string& file() const { return file_; }

    // Every accessor takes a declared key (SettingName): core/SettingsKeys.hpp
    // declares the program's, a test its own.

    // Persisted settings. T is bool, std::int64_t or std::string.
    template <class T>
    T persisted(SettingName key, const T& fallback) const {
        static_assert(isPersistable<T>, "persisted settings are bool, std::int64_t or std::string");
        std::optional<std::string> stored = text(key);
        if (!stored) {
            return fallback;
        }
        std::optional<T> decoded = decodePersisted<T>(*stored);
        return decoded ? *decoded : fallback;
    }
    template <class T>
    void setPersisted(SettingName key, const T& value) {
        static_assert(isPersistable<T>, "persisted settings are bool, std::int64_t or std::string");
        setText(key, encodePersisted(value));
    }
    template <class T>
    T value(const SettingKey<T>& key) const {
        return persisted<T>(key, T(key.defaultValue));
    }
    template <class T>
    void set(const SettingKey<T>& key, const T& value) {
        setPersisted<T>(key, value);
    }

    // The JSON text of a persisted setting, and back; nothing when the text
    // is not exactly one value of that type.
    static std::string encodePersisted(bool value);
    static std::string encodePersisted(std::int64_t value);
    static std::string encodePersisted(const std::string& value);
    template <class T>
    static std::optional<T> decodePersisted(std::string_view text);

    // Plain values.
    bool contains(SettingName key) const;
    // Only a text entry has a text.
    std::optional<std::string> text(SettingName key) const;
    // A Boolean; a number other than 0; a text "true" (or a number text other
    // than 0, as a persisted integer reads). Everything else, absent included,
    // is false.
    bool boolean(SettingName key) const;
    // A number; a Boolean as 1 or 0; a text that is a JSON number. Else 0.
    double number(SettingName key) const;
    // Only a data entry has data.
    std::optional<std::string> data(SettingName key) const;

    void setBoolean(SettingName key, bool value);
    void setNumber(SettingName key, double value);  // non-finite numbers are not stored
    void setText(SettingName key, std::string_view value);
    void setData(SettingName key, std::string_view bytes);
    void remove(SettingName key);
    // Every write is on disk when it returns; flush() retries writes that
    // could not reach the disk and returns whether none is left.
    bool flush();

    // Calls changed (on the writing thread, after the write, with no lock of
    // the store held) whenever this store object sets or removes key. Changes
    // made by other store objects or processes are not announced. The callback
    // is neither running nor called again once its Subscription is gone.
    class Subscription;
    [[nodiscard]] Subscription observe(SettingName key, std::function<void()> changed);

private:
    template <class T>
    static constexpr bool isPersistable =
        std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
        std::is_same_v<T, std::string>;

    struct Observer;
    struct FileIdentity {
        bool exists = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modifiedNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
        // The file at path now; exists is false when it cannot be stat'ed.
        static FileIdentity of(const std::string& path);
    };

    // The file's own entries, by the key's name. Copies of the entry under
    // the lock, the file reloaded when replaced.
    std::optional<nlohmann::json> entry(std::string_view key) const;
    void write(std::string_view key, std::optional<nlohmann::json> value);
    bool persistPendingLocked();
    void reloadIfReplacedLocked() const;
    void notify(const std::string& key);

    std::string file_;
    mutable std::mutex mutex_;
    // What this object knows: the file's entries with pending_ applied.
    mutable nlohmann::json entries_;
    mutable FileIdentity loaded_;
    mutable bool loadedOnce_ = false;
    // Writes not yet on disk (nothing = removal).
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> pending_;

    std::mutex observersMutex_;
    std::multimap<std::string, std::weak_ptr<Observer>, std::less<>> observers_;
};

class SettingsStore::Subscription {
public:
    Subscription() = default;
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Stops the notifications now (also done by the destructor).
    void cancel();

private:
    friend class SettingsStore;
    explicit Subscription(std::shared_ptr<Observer> observer) : observer_(std::move(observer)) {}
    std::shared_ptr<Observer> observer_;
};

template <>
std::optional<bool> SettingsStore::decodePersisted<bool>(std::string_view text);
template <>
std::optional<std::int64_t> SettingsStore::decodePersisted<std::int64_t>(std::string_view text);
template <>
std::optional<std::string> SettingsStore::decodePersisted<std::string>(std::string_view text);

}  // namespace quorvel
