// The stored settings: the desktop program's settings file, read through every
// accessor; automation.json, its mirror that the scanner and project auto
// clean read; and the measured download speed.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "core/DownloadSpeedSample.hpp"
#include "core/ProjectArtifactAutomationPolicy.hpp"
#include "fuzz/FuzzTarget.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "platform/Json.hpp"
#include "platform/SettingsStore.hpp"

using namespace quorvel;

namespace {

using AutomationSettings = LinuxAutomationPreferences::Settings;

// The store reads the raw text from its file, while document, parsed from the same text by the
// caller, only supplies the keys to ask for. Without an object there are no keys, so the text
// itself serves as one and a store over a bad file still gets a lookup.
void settingsStore(std::string_view text, const std::optional<nlohmann::json>& document) {
    const std::string file = fuzz::scratchFolder() + "/settings.json";
    fuzz::writeFile(file, text);
    SettingsStore store(file);
    if (!document || !document->is_object()) {
        (void)store.text(PlainSettingKey{text});
        return;
    }
    // The keys the file holds, as the store's own parse would find them.
    for (const auto& [name, value] : document->items()) {
        // Each key goes through every accessor whatever its value's type, so mismatched types are
        // tried as well.
        const PlainSettingKey key{name};
        (void)store.contains(key);
        (void)store.text(key);
        (void)store.boolean(key);
        (void)store.number(key);
        (void)store.data(key);
        (void)store.persisted<bool>(key, false);
        (void)store.persisted<std::int64_t>(key, 0);
        (void)store.persisted<std::string>(key, "");
    }
}

// Decoding fails only with a DecodeError, and what decodes writes back to the
// same value.
void automation(std::string_view text, const std::optional<nlohmann::json>& document) {
    const std::string& home = fuzz::scratchFolder();
    fuzz::writeFile(LinuxAutomationPreferences::file(home), text);
    // Loading comes before the check of document, so that text that is no JSON reaches the loader
    // too.
    const std::optional<AutomationSettings> loaded = LinuxAutomationPreferences::load(home);
    if (!document) {
        if (loaded) {
            fuzz::fail("a file that is no JSON loads nothing");
        }
        return;
    }
    // Stays empty when the document is refused with a DecodeError; any other exception escapes and
    // ends the run.
    std::optional<AutomationSettings> decoded;
    try {
        decoded = AutomationSettings::fromJson(*document);
    } catch (const json::DecodeError&) {
    }
    // This second decode stands outside the try, so refusing the program's own output also ends
    // the run.
    if (decoded && AutomationSettings::fromJson(decoded->toJson()) != *decoded) {
        fuzz::fail("automation settings read back as written");
    }
    // The check goes one way: load may give nothing for a document that decodes, but what it gives
    // must equal decoded, and it may give nothing else when decoding failed.
    if (loaded && loaded != decoded) {
        fuzz::fail("a loaded file is what its text decodes to");
    }
    // The same document is tried as a project policy, whether or not it decoded as automation
    // settings.
    try {
        const auto policy = ProjectArtifactAutomationPolicy::fromJson(json::Value(*document));
        if (ProjectArtifactAutomationPolicy::fromJson(json::Value(policy.toJson())) != policy) {
            fuzz::fail("a project policy reads back as written");
        }
    } catch (const json::DecodeError&) {
    }
}

void downloadSpeed(std::string_view text) {
    try {
        const DownloadSpeedSample sample = DownloadSpeedSample::decode(text);
        if (DownloadSpeedSample::decode(sample.encode()) != sample) {
            fuzz::fail("a download speed reads back as written");
        }
    } catch (const json::DecodeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    // One parse serves both file checks. A text such as [1] gives a document that is no object,
    // which settingsStore and automation treat differently from no document at all.
    const std::optional<nlohmann::json> document = json::tryParse(text);
    settingsStore(text, document);
    automation(text, document);
    downloadSpeed(text);
    return 0;
}
