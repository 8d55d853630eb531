#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quorvel {

class SettingsStore;

// How risky a removal is. JSON form: the raw text.
enum class DeletionRisk { safe, warning, danger, dangerousPlus };
// What the user prefers. JSON form: the raw text.
enum class DeletionPreference { byRisk, alwaysTrash, alwaysPermanent };
enum class FilesystemDisposition { permanent, trash };

inline constexpr std::array<DeletionRisk, 4> kAllDeletionRisks = {
    DeletionRisk::safe, DeletionRisk::warning, DeletionRisk::danger, DeletionRisk::dangerousPlus};
inline constexpr std::array<DeletionPreference, 3> kAllDeletionPreferences = {
    DeletionPreference::byRisk, DeletionPreference::alwaysTrash,
    DeletionPreference::alwaysPermanent};

// Raw texts: "safe", "warning", "danger", "dangerousPlus"; "byRisk",
// "alwaysTrash", "alwaysPermanent"; "permanent", "trash".
std::string_view toString(DeletionRisk risk);
std::string_view toString(DeletionPreference preference);
std::string_view toString(FilesystemDisposition disposition);
std::optional<DeletionRisk> deletionRiskFromString(std::string_view text);
std::optional<DeletionPreference> deletionPreferenceFromString(std::string_view text);
std::optional<FilesystemDisposition> filesystemDispositionFromString(std::string_view text);

// A JSON value that is not one of the raw texts throws nlohmann's type_error
// or json::DecodeError.
void to_json(nlohmann::json& json, DeletionRisk risk);
void from_json(const nlohmann::json& json, DeletionRisk& risk);
void to_json(nlohmann::json& json, DeletionPreference preference);
void from_json(const nlohmann::json& json, DeletionPreference& preference);

struct DeletionPolicy {
    // The most dangerous removals are always permanent; otherwise an "always"
    // preference decides; by risk, safe items go permanently and riskier ones
    // to the Trash.
    static FilesystemDisposition disposition(DeletionRisk risk, DeletionPreference preference);

    // "deletionPreference" when it holds one of the raw texts (plain, or as
    // the JSON text of a persisted string); else "moveToTrash", when present,
    // read as a Boolean (true: alwaysTrash, false: alwaysPermanent); else
    // byRisk. Writes nothing.
    static DeletionPreference preference(const SettingsStore& store);
};

}  // namespace quorvel
