// The desktop program's settings file, read through every accessor.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/FuzzTarget.hpp"
#include "platform/Json.hpp"
#include "platform/SettingsStore.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = fuzz::scratchFolder() + "/settings.json";
    fuzz::writeFile(file, fuzz::text(data, size));
    SettingsStore store(file);
    // The keys the file holds, as the store's own parse would find them.
    const std::optional<nlohmann::json> document = json::tryParse(fuzz::text(data, size));
    if (!document || !document->is_object()) {
        (void)store.text("key");
        return 0;
    }
    for (const auto& [key, value] : document->items()) {
        (void)store.contains(key);
        (void)store.text(key);
        (void)store.boolean(key);
        (void)store.number(key);
        (void)store.data(key);
        (void)store.persisted<bool>(key, false);
        (void)store.persisted<std::int64_t>(key, 0);
        (void)store.persisted<std::string>(key, "");
    }
    return 0;
}
