/*
 * Decides whether a removal goes to the Trash or is permanent, and converts the enums involved to
 * and from text and JSON. A caller reads the user's preference from the settings store and passes
 * it with the item's risk to disposition. The toString functions hold the spellings of risks and
 * preferences; parsing and JSON both go through them.
 */
#include "core/uncalled/DeletionPolicy.hpp"

#include <nlohmann/json.hpp>

#include "core/SettingsKeys.hpp"
#include "platform/Json.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

std::string_view toString(DeletionRisk risk) {
    switch (risk) {
        case DeletionRisk::safe:
            return "safe";
        case DeletionRisk::warning:
            return "warning";
        case DeletionRisk::danger:
            return "danger";
        case DeletionRisk::dangerousPlus:
            return "dangerousPlus";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "safe";
}

std::string_view toString(DeletionPreference preference) {
    switch (preference) {
        case DeletionPreference::byRisk:
            return "byRisk";
        case DeletionPreference::alwaysTrash:
            return "alwaysTrash";
        case DeletionPreference::alwaysPermanent:
            return "alwaysPermanent";
    }
    return "byRisk";
}

std::string_view toString(FilesystemDisposition disposition) {
    return disposition == FilesystemDisposition::trash ? "trash" : "permanent";
}

std::optional<DeletionRisk> deletionRiskFromString(std::string_view text) {
    // Searching by toString keeps parsing and printing in step. A new enumerator must also be
    // added to kAllDeletionRisks, or its text will not parse.
    for (DeletionRisk risk : kAllDeletionRisks) {
        if (toString(risk) == text) {
            return risk;
        }
    }
    return std::nullopt;
}

std::optional<DeletionPreference> deletionPreferenceFromString(std::string_view text) {
    for (DeletionPreference preference : kAllDeletionPreferences) {
        if (toString(preference) == text) {
            return preference;
        }
    }
    return std::nullopt;
}

// Spelt out by hand, with no array to search, so these texts must be kept equal to those in
// toString.
std::optional<FilesystemDisposition> filesystemDispositionFromString(std::string_view text) {
    if (text == "trash") {
        return FilesystemDisposition::trash;
    }
    if (text == "permanent") {
        return FilesystemDisposition::permanent;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, DeletionRisk risk) {
    json = std::string(toString(risk));
}

void from_json(const nlohmann::json& json, DeletionRisk& risk) {
    // A name before "::" is looked up only among namespaces, types and templates, so this finds
    // the json namespace despite the parameter called json.
    json::Value value(json);
    auto parsed = deletionRiskFromString(value.asString());
    // fail has to throw, since parsed is dereferenced next. The target is assigned last and so
    // keeps its old value on bad input.
    if (!parsed) {
        value.fail("unknown deletion risk");
    }
    risk = *parsed;
}

void to_json(nlohmann::json& json, DeletionPreference preference) {
    json = std::string(toString(preference));
}

void from_json(const nlohmann::json& json, DeletionPreference& preference) {
    json::Value value(json);
    auto parsed = deletionPreferenceFromString(value.asString());
    if (!parsed) {
        value.fail("unknown deletion preference");
    }
    preference = *parsed;
}

FilesystemDisposition DeletionPolicy::disposition(DeletionRisk risk,
                                                  DeletionPreference preference) {
    // Tested before the preference, so that even alwaysTrash does not send these items to the
    // Trash.
    if (risk == DeletionRisk::dangerousPlus) {
        return FilesystemDisposition::permanent;
    }
    switch (preference) {
        case DeletionPreference::alwaysPermanent:
            return FilesystemDisposition::permanent;
        case DeletionPreference::alwaysTrash:
            return FilesystemDisposition::trash;
        case DeletionPreference::byRisk:
            break;
    }
    // Only byRisk gets here: safe is permanent, warning and danger go to the Trash.
    return risk == DeletionRisk::safe ? FilesystemDisposition::permanent
                                      : FilesystemDisposition::trash;
}

DeletionPreference DeletionPolicy::preference(const SettingsStore& store) {
    if (auto text = store.text(settings::deletionPreference)) {
        if (auto preference = deletionPreferenceFromString(*text)) {
            return *preference;
        }
        // A persisted string is stored as JSON text, so its quotes make the plain comparison fail:
        // "\"byRisk\"" matches only once decoded.
        if (auto decoded = SettingsStore::decodePersisted<std::string>(*text)) {
            if (auto preference = deletionPreferenceFromString(*decoded)) {
                return *preference;
            }
        }
    }
    // Presence is tested because moveToTrash defaults to true: reading it from a fresh store would
    // give alwaysTrash and never reach byRisk. Unrecognised preference text also ends up here.
    if (store.contains(settings::moveToTrash)) {
        return store.boolean(settings::moveToTrash) ? DeletionPreference::alwaysTrash
                                                    : DeletionPreference::alwaysPermanent;
    }
    return DeletionPreference::byRisk;
}

}  // namespace quorvel
