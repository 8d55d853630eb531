/*
 * Fills the model's State from the settings store and answers the questions the window's views ask
 * of it. Settings reach State through one table, so the getters for font scale and path lists see
 * a changed setting only after readSettings has run again. The clean-up getters derive their
 * answers from the phase variant alone, with no flags beside it that could disagree. The cleaning
 * mode is the exception among the settings: it is asked of its service at each call and has no
 * copy in State.
 */
#include "desktop/main/ScanDashboardModel.hpp"

#include <utility>

#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Text.hpp"

namespace quorvel {

// The model's state, settings and queries. Its transitions are in one file
// per flow over the same State: ScanDashboardModelScan (the scan and the
// estimates), ...Selection, ...Launch (the launch and the page's sheets),
// ...AppData and ...Cleanup.

ScanDashboardModel::ScanDashboardModel(ScanDashboardServices services)
    : services(std::move(services)) {}

namespace {

// Key and member are template arguments, so the lambda captures nothing and converts to the plain
// function pointer that MirroredSetting holds. A captured key or member would not compile here.
template <const auto& key, auto member>
constexpr ScanDashboardModel::MirroredSetting mirror() {
    return {key, [](ScanDashboardModel::State& state, const SettingsStore& store) {
                state.*member = store.value(key);
            }};
}

}  // namespace

const std::vector<ScanDashboardModel::MirroredSetting>& ScanDashboardModel::mirroredSettings() {
    using M = ScanDashboardModel::State;
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. A setting added to State without a row here keeps its default whatever the
    // store says.
    static const std::vector<MirroredSetting> table{
        mirror<settings::confirmBeforeCleaning, &M::confirmBeforeCleaning>(),
        mirror<settings::linuxProjectRootPathsText, &M::projectRootPathsText>(),
        mirror<settings::linuxCustomFoldersText, &M::customFoldersText>(),
        mirror<settings::linuxExcludedPathsText, &M::excludedPathsText>(),
        mirror<settings::rescanIntervalMinutes, &M::rescanIntervalMinutes>(),
        mirror<settings::backgroundScanEnabled, &M::backgroundScanEnabled>(),
        mirror<settings::backgroundScanIntervalMinutes, &M::backgroundScanIntervalMinutes>(),
        mirror<settings::showHallOfShame, &M::showHallOfShame>(),
        mirror<settings::fontSizePreference, &M::fontSizePreference>(),
        mirror<settings::debugLogsEnabled, &M::verboseLogging>(),
        mirror<settings::notifyThresholdGB, &M::notifyThresholdGB>(),
        mirror<settings::projectAutoCleanEnabled, &M::projectAutoCleanEnabled>(),
        mirror<settings::autoCleanEnabled, &M::autoCleanEnabled>(),
        mirror<settings::smartTriggersEnabled, &M::smartTriggersEnabled>(),
        mirror<settings::hasCompletedFirstManualCleanConfirm,
               &M::hasCompletedFirstManualCleanConfirm>(),
        mirror<settings::linuxShowAppDataPicker, &M::appDataPickerRequest>(),
    };
    return table;
}

// Overwrites each mirrored member, changed or not, and returns no effects: work that a new value
// calls for is up to the caller.
void ScanDashboardModel::readSettings(const SettingsStore& store) {
    for (const MirroredSetting& setting : mirroredSettings()) {
        setting.read(state_, store);
    }
}

bool ScanDashboardModel::cleaning() const {
    // Written as an exclusion, so a phase added to the variant counts as cleaning until it is
    // named here. A result still on screen does not count, and cleanEnabled is not held back by
    // it.
    return !std::holds_alternative<cleanup_phase::Idle>(cleanupPhase_) &&
           !std::holds_alternative<cleanup_phase::Result>(cleanupPhase_);
}

std::size_t ScanDashboardModel::cleanItemsDone() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    return running != nullptr ? running->itemsDone : 0;
}

std::size_t ScanDashboardModel::cleanItemsTotal() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    return running != nullptr ? running->itemsTotal : 0;
}

std::string ScanDashboardModel::cleanProgressText() const {
    if (const auto* preparing = std::get_if<cleanup_phase::Preparing>(&cleanupPhase_)) {
        return preparing->askingGit
                   ? LinuxDashboardStatus::askingGitProgress(preparing->checked, preparing->toCheck)
                   : LinuxDashboardStatus::checkingProgress(preparing->checked, preparing->toCheck);
    }
    // While a conflict or a review waits for its answer, no Running phase exists and both counts
    // are 0. The header hides its count line when the text comes back empty.
    return LinuxDashboardStatus::cleaningProgress(cleanItemsDone(), cleanItemsTotal());
}

bool ScanDashboardModel::cleanStopping() const {
    const auto* running = std::get_if<cleanup_phase::Running>(&cleanupPhase_);
    return running != nullptr && running->stopping;
}

// The header also lays out hidden copies of this note, for 999'900'000 and 999 bytes, to hold its
// room. Wording changed here changes that room with it.
std::string ScanDashboardModel::reviewNote(std::string_view bytes) {
    return std::string(bytes) +
           " needs review. You can close or skip running apps; changed or protected files stay "
           "untouched.";
}

std::string ScanDashboardModel::format(std::int64_t bytes) {
    return text::formatByteCount(bytes);
}

double ScanDashboardModel::fontScale() const {
    return settings::textScale(state_.fontSizePreference);
}

CleanupMode ScanDashboardModel::cleanupMode() const {
    if (services.cleaningMode) {
        return services.cleaningMode->mode();
    }
    // Without the service the key's default decides, not a value the user may have stored.
    return settings::moveToTrash.defaultValue ? CleanupMode::trash : CleanupMode::permanent;
}

std::vector<std::string> ScanDashboardModel::configuredProjectRoots() const {
    return settings::pathList(state_.projectRootPathsText);
}

std::vector<std::string> ScanDashboardModel::configuredCustomFolders() const {
    return settings::pathList(state_.customFoldersText);
}

std::vector<std::string> ScanDashboardModel::configuredExcludedPaths() const {
    return settings::pathList(state_.excludedPathsText);
}

bool ScanDashboardModel::isCleanable(const FileScanRule& rule) {
    return LinuxCatalog::isCleanable(rule);
}

std::vector<LinuxScanRow> ScanDashboardModel::accountingSnapshots() const {
    return state_.snapshots.accountingRows();
}

bool ScanDashboardModel::hasSelectedModel() const {
    // The flag is copied out before the temporary shared pointer lets go of the rows. cleanEnabled
    // needs this beside the byte total: a selected model enables the button even at 0 selected
    // bytes.
    return toolRows()->anySelectedModel;
}

}  // namespace quorvel
