/*
 * Keeps settings as one JSON object in a file that several processes may change, with a copy in
 * memory. A write goes into the copy and into a list of pending changes, which is then merged over
 * the file's current contents under a file lock. Reads first check whether the file was replaced
 * and reload it if so. Changes that could not be saved stay pending and are tried again by the
 * next write or flush. Observers hear of writes made through this store and are called with
 * neither of its own mutexes held.
 */
#include "platform/SettingsStore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/Descriptor.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

// Large enough for the cached inbox; a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

using Json = nlohmann::json;

// Invalid UTF-8 is replaced instead of making dump throw, so one bad text cannot block saving all
// the others. An indent of -1 gives a single line.
std::string dumpJson(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parseQuietly(std::string_view text) {
    return json::tryParse(text);
}

// The entries of the file: an empty object when it is missing; nothing when it
// exists but holds no JSON object.
std::optional<Json> readEntries(const std::string& file) {
    std::error_code ec;
    std::optional<std::string> contents = privatefiles::read(file, kMaxFileBytes, ec);
    if (!contents) {
        // Only a missing file counts as empty. Any other failure, such as EFBIG, must reach the
        // caller, because persistPendingLocked moves such a file aside before it writes.
        if (ec.value() == ENOENT) {
            return Json::object();
        }
        return std::nullopt;
    }
    std::optional<Json> parsed = parseQuietly(*contents);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// No value means removal, and removing an absent key does nothing. The same function serves the
// copy in memory and the file's contents, so both treat a pending change alike.
void apply(Json& entries, const std::string& key, const std::optional<Json>& value) {
    if (value) {
        entries[key] = *value;
    } else {
        entries.erase(key);
    }
}

// Holds an exclusive flock on the lock file until it goes; the lock goes with
// the descriptor.
class LockFile {
public:
    // The lock needs a file of its own: every save replaces the settings file by rename, and a
    // lock on the replaced file would no longer keep out a process that opens the new one.
    explicit LockFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (!fd_.valid()) {
            throw std::system_error(errno, std::generic_category(), "cannot open " + path);
        }
        // A signal can interrupt the wait, which is then simply resumed. On another error the
        // constructor throws, and the descriptor, already a complete member, is closed.
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (int error = errno; error != EINTR) {
                throw std::system_error(error, std::generic_category(), "cannot lock " + path);
            }
        }
    }

private:
    Descriptor fd_;
};

}  // namespace

// The table of observers holds weak references and the Subscription a strong one. A call runs with
// callMutex held and active checked under it, so no call can begin once cancel has returned. The
// mutex is recursive because a callback may cancel itself on the same thread.
struct SettingsStore::Observer {
    std::recursive_mutex callMutex;
    bool active = true;
    std::function<void()> changed;
};

// The file is not touched here; the first access loads it.
SettingsStore::SettingsStore(std::string file) : file_(std::move(file)), entries_(Json::object()) {}

SettingsStore::~SettingsStore() = default;

std::string SettingsStore::defaultFile() {
    return paths::join(xdg::configHome(paths::homeFolder()), "quorvel-linux/settings.json");
}

// The path is worked out once, at the first call, so a later change of the environment does not
// move the store.
SettingsStore& SettingsStore::shared() {
    static SettingsStore store(defaultFile());
    return store;
}

std::string SettingsStore::encodePersisted(bool value) {
    return value ? "true" : "false";
}

std::string SettingsStore::encodePersisted(std::int64_t value) {
    return std::to_string(value);
}

// The text is stored as JSON with its quotes, so the text "true" differs from the Boolean true
// when it is decoded.
std::string SettingsStore::encodePersisted(const std::string& value) {
    return dumpJson(Json(value), -1);
}

// Decoding is strict: "1" is valid JSON but no Boolean, and gives nothing.
template <>
std::optional<bool> SettingsStore::decodePersisted<bool>(std::string_view text) {
    std::optional<Json> value = parseQuietly(text);
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

template <>
std::optional<std::int64_t> SettingsStore::decodePersisted<std::int64_t>(std::string_view text) {
    std::optional<Json> value = parseQuietly(text);
    if (!value) {
        return std::nullopt;
    }
    try {
        return json::Value(*value).asInt64();
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

template <>
std::optional<std::string> SettingsStore::decodePersisted<std::string>(std::string_view text) {
    std::optional<Json> value = parseQuietly(text);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// A save by rename brings in another inode, so a replacement is noticed even at equal size. The
// time is counted in nanoseconds: 2 s and 5 ns become 2000000005.
SettingsStore::FileIdentity SettingsStore::FileIdentity::of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void SettingsStore::reloadIfReplacedLocked() const {
    // The identity is taken before the contents. If the file is replaced in between, the older
    // identity is remembered and the next access reloads; the other order could keep old contents
    // under the new identity.
    const FileIdentity now = FileIdentity::of(file_);
    if (loadedOnce_ && now == loaded_) {
        return;
    }
    std::optional<Json> entries = readEntries(file_);
    entries_ = entries ? std::move(*entries) : Json::object();
    // Changes not yet saved are laid over the reloaded contents, or a failed save would seem
    // undone as soon as another process wrote the file. The caller holds mutex_.
    for (const auto& [key, value] : pending_) {
        apply(entries_, key, value);
    }
    loaded_ = now;
    loadedOnce_ = true;
}

std::optional<Json> SettingsStore::entry(std::string_view key) const {
    std::lock_guard lock(mutex_);
    reloadIfReplacedLocked();
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    // The entry is copied while the mutex is held, since a reload may replace the whole object
    // later.
    return *it;
}

// The caller holds mutex_. The file is read again after its lock is gained, and only pending keys
// are applied. If one process saves "a" while another waits to save "b", the second finds "a" in
// the file and both survive.
bool SettingsStore::persistPendingLocked() {
    try {
        std::string folder = paths::parent(file_);
        privatefiles::ensurePrivateFolder(folder);
        LockFile lock(paths::join(folder, ".settings.lock"));
        std::optional<Json> entries = readEntries(file_);
        if (!entries) {
            // Keep what cannot be read for the user instead of overwriting it.
            std::string aside = file_ + ".unreadable";
            if (::rename(file_.c_str(), aside.c_str()) == 0) {
                log::warning("settings file unreadable, kept as " + aside);
            }
            entries = Json::object();
        }
        for (const auto& [key, value] : pending_) {
            apply(*entries, key, value);
        }
        privatefiles::writeAtomically(file_, dumpJson(*entries, 2) + "\n");
        // Reached only when the replacement succeeded; an exception before this line leaves the
        // changes pending.
        pending_.clear();
        entries_ = std::move(*entries);
        // Our own replacement need not be read back.
        if (FileIdentity written = FileIdentity::of(file_); written.exists) {
            loaded_ = written;
            loadedOnce_ = true;
        }
        return true;
    } catch (const std::exception& e) {
        // Nothing is thrown to the caller. Setters leave only this log line, while flush returns
        // false.
        log::warning(std::string("settings not saved: ") + e.what());
        return false;
    }
}

void SettingsStore::write(std::string_view key, std::optional<Json> value) {
    std::string name(key);
    {
        std::lock_guard lock(mutex_);
        reloadIfReplacedLocked();
        apply(entries_, name, value);
        pending_[name] = std::move(value);
        persistPendingLocked();
    }
    // Called after mutex_ is released, so that a callback may read or write settings. It runs even
    // when saving failed or the value did not change.
    notify(name);
}

// True means that nothing is left to save, including when nothing was pending.
bool SettingsStore::flush() {
    std::lock_guard lock(mutex_);
    return pending_.empty() || persistPendingLocked();
}

bool SettingsStore::contains(SettingName key) const {
    return entry(key.name()).has_value();
}

std::optional<std::string> SettingsStore::text(SettingName key) const {
    std::optional<Json> value = entry(key.name());
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

bool SettingsStore::boolean(SettingName key) const {
    std::optional<Json> value = entry(key.name());
    // A persisted setting is a text holding JSON, so it is decoded first: "true" gives true, "2"
    // gives true as a nonzero number, and "yes" does not parse and gives false.
    if (value && value->is_string()) {
        value = parseQuietly(value->get_ref<const std::string&>());
    }
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0;
    }
    return false;
}

double SettingsStore::number(SettingName key) const {
    std::optional<Json> value = entry(key.name());
    if (!value) {
        return 0;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    // As in boolean, a text is decoded first, so "12.5" reads as 12.5. What does not yield a
    // number reads as 0.
    if (value->is_string()) {
        value = parseQuietly(value->get_ref<const std::string&>());
        if (!value) {
            return 0;
        }
    }
    return value->is_number() ? value->get<double>() : 0;
}

// Bytes are stored as an object with a Base64 member, which keeps them apart from a plain text; a
// text entry gives nothing here.
std::optional<std::string> SettingsStore::data(SettingName key) const {
    std::optional<Json> value = entry(key.name());
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    auto it = value->find("data");
    if (it == value->end() || !it->is_string()) {
        return std::nullopt;
    }
    return base64::decode(it->get_ref<const std::string&>());
}

void SettingsStore::setBoolean(SettingName key, bool value) {
    write(key.name(), Json(value));
}

void SettingsStore::setNumber(SettingName key, double value) {
    // JSON has no form for infinity or NaN. Returning early keeps the old value and calls no
    // observer.
    if (!std::isfinite(value)) {
        log::warning("settings: a non-finite number was not stored");
        return;
    }
    write(key.name(), Json(value));
}

void SettingsStore::setText(SettingName key, std::string_view value) {
    write(key.name(), Json(std::string(value)));
}

void SettingsStore::setData(SettingName key, std::string_view bytes) {
    write(key.name(), Json{{"data", base64::encode(bytes)}});
}

void SettingsStore::remove(SettingName key) {
    write(key.name(), std::nullopt);
}

// The caller must keep the Subscription, the only lasting owner of the observer. Entries whose
// owner is gone are swept out here, for all keys.
SettingsStore::Subscription SettingsStore::observe(SettingName key, std::function<void()> changed) {
    auto observer = std::make_shared<Observer>();
    observer->changed = std::move(changed);
    std::lock_guard lock(observersMutex_);
    for (auto it = observers_.begin(); it != observers_.end();) {
        it = it->second.expired() ? observers_.erase(it) : std::next(it);
    }
    observers_.emplace(std::string(key.name()), observer);
    return Subscription(std::move(observer));
}

void SettingsStore::notify(const std::string& key) {
    // Strong references are gathered first and called after the table is unlocked. A callback may
    // therefore observe or write, and an observer stays alive through its call even if its
    // Subscription goes meanwhile.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(observersMutex_);
        auto [first, last] = observers_.equal_range(key);
        for (auto it = first; it != last;) {
            if (auto observer = it->second.lock()) {
                targets.push_back(std::move(observer));
                ++it;
            } else {
                it = observers_.erase(it);
            }
        }
    }
    for (const auto& observer : targets) {
        std::lock_guard call(observer->callMutex);
        // Checked again under callMutex, since the subscription may have been cancelled after the
        // targets were gathered.
        if (observer->active && observer->changed) {
            observer->changed();
        }
    }
}

SettingsStore::Subscription::~Subscription() {
    cancel();
}

// The source is left empty, so its destructor cancels nothing.
SettingsStore::Subscription::Subscription(Subscription&& other) noexcept
    : observer_(std::move(other.observer_)) {}

SettingsStore::Subscription& SettingsStore::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The subscription held until now ends before the new one is taken over.
        cancel();
        observer_ = std::move(other.observer_);
    }
    return *this;
}

void SettingsStore::Subscription::cancel() {
    if (!observer_) {
        return;
    }
    {
        // Waits for a call in progress on another thread; a callback may
        // cancel its own subscription.
        std::lock_guard call(observer_->callMutex);
        observer_->active = false;
    }
    // Released only after the guard is gone: this may be the last reference, and destroying the
    // observer destroys the mutex with it.
    observer_.reset();
}

}  // namespace quorvel
