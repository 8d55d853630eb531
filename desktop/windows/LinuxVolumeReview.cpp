/*
 * Draws the window that lists one engine's unused volumes and removes the chosen ones. Showing the
 * window or pressing an engine button goes through scan(), scanning() and listing(), while the
 * remove button goes through remove() and removing(), which ends in listing() again. These write
 * their results into the shared State, and body() builds the window from its fields. The busy
 * field is the gate: it is set before a task starts, cleared as the task's last step, and keeps a
 * second task from starting in between. Button closures and tasks hold the State, not the window
 * object.
 */
#include "desktop/windows/LinuxVolumeReview.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/Containers.hpp"
#include "desktop/windows/ErrorText.hpp"
#include "desktop/windows/WindowFrame.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

using ui::Node;
using Volume = LinuxVolumeCleanup::Volume;

namespace {

// The shared window colours this window uses.
constexpr ui::Colour kBackground{0.12, 0.14, 0.15, 1.0};
constexpr ui::Colour kCard{0.17, 0.19, 0.20, 1.0};
constexpr ui::Colour kWhite{0.94, 0.95, 0.95, 1.0};
constexpr ui::Colour kMuted{0.66, 0.69, 0.71, 1.0};
constexpr ui::Colour kWarning{1.0, 0.72, 0.29, 1.0};

using Volumes = std::shared_ptr<const std::vector<Volume>>;
using Chosen = std::shared_ptr<const std::set<std::string>>;

// A null set means nothing is chosen, as at the start and after each scan or removal, so callers
// need no check of their own.
std::size_t countOf(const Chosen& chosen) {
    return chosen ? chosen->size() : 0;
}

bool holds(const Chosen& chosen, const std::string& id) {
    return chosen && chosen->count(id) > 0;
}

// Only an ASCII lower-case first letter changes, whatever the locale: 'd' is 100, and 100 - 97 +
// 65 gives 68, 'D', so "docker" shows as "Docker". An empty name comes back empty.
std::string capitalised(std::string name) {
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') {
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    }
    return name;
}

// The whole window, never so small that a text is cut: below this width
// the title and the lines would be shortened, and the wrapped warning would
// need more height than the window manager's one minimum height leaves.
ui::Frame minimumFrame() {
    return windowFrame(LinuxVolumeReview::kMinimumWidth, LinuxVolumeReview::kMinimumHeight);
}

}  // namespace

// The first engine must be a name volumeEngineFromString() knows, or the scan on appearing would
// return without listing. Volumes stay null until a listing succeeds.
LinuxVolumeReview::State::State(ui::Host& host)
    : engine(host, "docker"),
      volumes(host, nullptr),
      selected(host, nullptr),
      confirmation(host, ""),
      busy(host, false),
      message(host, ""),
      listError(host, "") {}

// host_ has to be built before state_, whose fields take it. The render lambda reads state_
// through body(), so no render may run before this constructor has ended.
LinuxVolumeReview::LinuxVolumeReview()
    : host_(rt::mainExecutor(), [this] { return body(); }),
      state_(std::make_shared<State>(host_)) {}

LinuxVolumeReview::~LinuxVolumeReview() = default;

// Returns without a change while a task runs or when the engine's name is unknown. The old list
// and status stay up until the new listing ends.
void LinuxVolumeReview::scan(const std::shared_ptr<State>& state) {
    if (state->busy.get()) {
        return;
    }
    // Checked before busy is set: only the tasks clear busy, so returning after setting it would
    // leave the window disabled.
    const auto engine = volumeEngineFromString(state->engine.get());
    if (!engine) {
        return;
    }
    state->busy.set(true);
    // The chosen ids belong to the list about to be replaced, possibly another engine's, and the
    // typed phrase confirmed that choice.
    state->selected.set(nullptr);
    state->confirmation.set("");
    rt::start(scanning(state, *engine));
}

// The state comes by value, so the coroutine's frame shares ownership and keeps it alive across
// the wait.
rt::Task<void> LinuxVolumeReview::scanning(std::shared_ptr<State> state,
                                           LinuxVolumeCleanup::Engine engine) {
    auto listed = listing(state, engine);
    co_await listed;
    // The status is cleared here and not in listing(), because removing() also calls listing() and
    // its results must survive that.
    state->message.set("");
    state->busy.set(false);
}

// Leaves busy and the status text to its callers. A failed scan does not throw out of here but
// ends up in listError.
rt::Task<void> LinuxVolumeReview::listing(std::shared_ptr<State> state,
                                          LinuxVolumeCleanup::Engine engine) {
    // The work off the main thread gets a copy of the engine and never touches the state, whose
    // fields are read and set only on the main thread.
    auto scan = rt::offMain([engine] { return LinuxVolumeCleanup::scan(engine); });
    std::exception_ptr failure;
    std::vector<Volume> found;
    try {
        found = co_await scan;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Dropping the old list keeps rows of an earlier scan from standing beside the error.
        state->volumes.set(nullptr);
        state->listError.set(errorText(failure));
    } else {
        // A new vector is published instead of changing the old one, so a render still holding the
        // earlier pointer keeps its own list.
        state->volumes.set(std::make_shared<const std::vector<Volume>>(std::move(found)));
        state->listError.set("");
    }
}

void LinuxVolumeReview::remove(const std::shared_ptr<State>& state) {
    // The same tests that disable the button, made again before anything is removed. The phrase is
    // compared whole, without trimming or changing case, so "delete volumes" does not pass.
    if (state->busy.get() || state->confirmation.get() != LinuxVolumeCleanup::kConfirmation) {
        return;
    }
    // Ids are turned back into volumes by walking the list, so the removal follows the list's
    // order and not the order of the clicks. An id that is no longer listed is dropped. The
    // volumes are copied, as the list is replaced while the task still runs.
    std::vector<Volume> chosen;
    if (const Volumes& volumes = state->volumes.get()) {
        for (const auto& volume : *volumes) {
            if (holds(state->selected.get(), volume.id())) {
                chosen.push_back(volume);
            }
        }
    }
    state->busy.set(true);
    // One typed phrase confirms one removal; the next needs it again.
    state->confirmation.set("");
    rt::start(removing(state, std::move(chosen)));
}

rt::Task<void> LinuxVolumeReview::removing(std::shared_ptr<State> state,
                                           std::vector<Volume> chosen) {
    CleanupRecord record;
    record.mode = CleanupMode::permanent;
    // The volumes move into the closure, so chosen must not be read after this.
    auto removal = rt::offMain([chosen = std::move(chosen)] {
        return LinuxVolumeCleanup::remove(chosen, LinuxVolumeCleanup::kConfirmation);
    });
    // A refused volume comes back as a command that did not succeed, so the others' results are
    // kept.
    record.commands = co_await removal;
    record.date = Date::now();  // when the removals ended

    // The record is copied into the closure because its commands are still read below for the
    // status text.
    auto saving = rt::offMain([record] { LinuxCleanHistory::save(record, paths::homeFolder()); });
    std::string message;
    std::exception_ptr failure;
    try {
        co_await saving;
    } catch (...) {
        // The volumes are already gone by now, so a history that cannot be written is only noted
        // and the results are still shown.
        failure = std::current_exception();
    }
    if (failure) {
        message = "Volume results could not be recorded: " + errorText(failure) + "\n";
    }
    // The line break goes before each result but the first, so the text has no trailing one. The
    // reason above brings its own, which puts the first result on the line after it.
    for (std::size_t i = 0; i < record.commands.size(); ++i) {
        const auto& command = record.commands[i];
        if (i > 0) {
            message += "\n";
        }
        message += command.name + ": " + (command.succeeded ? "removed" : "skipped or failed") +
                   " \u00B7 " + command.message.value_or("");
    }
    // Each removal's own results: the list is read again below, so the
    // status of the one before may still stand.
    state->message.set(std::move(message));
    // Ids of removed volumes would otherwise still count in the button's label.
    state->selected.set(nullptr);
    // What is left, listed again: refused volumes stay, removed ones go.
    if (const auto engine = volumeEngineFromString(state->engine.get())) {
        // listing() is awaited directly: scan() would return at once, as busy is still set, and
        // scanning() would wipe the status just written.
        auto listed = listing(state, *engine);
        co_await listed;
    } else {
        state->volumes.set(nullptr);
    }
    // Last, so that the buttons stay disabled until the new list is in place.
    state->busy.set(false);
}

Node LinuxVolumeReview::row(const std::shared_ptr<State>& state, const Volume& volume, bool chosen,
                            bool busy) {
    // Copied because the click comes later, when the volume behind the reference may have been
    // replaced.
    const std::string id = volume.id();
    return ui::row(
               ui::VerticalAlignment::center, 10,
               {ui::button(chosen ? "\u2713" : "\u25CB",
                           [state, id] {
                               // The choice is read at the time of the click, not taken from the
                               // render, and copied because the shared set is const.
                               const Chosen& before = state->selected.get();
                               auto selected = before ? std::set<std::string>(*before)
                                                      : std::set<std::string>();
                               // erase() returns 0 when the id was not in the set, and only then
                               // is it added. With {a, b} chosen, a click on b leaves {a}, and a
                               // click on c gives {a, b, c}.
                               if (selected.erase(id) == 0) {
                                   selected.insert(id);
                               }
                               state->selected.set(std::make_shared<const std::set<std::string>>(
                                   std::move(selected)));
                               // Every change of the selection is confirmed again.
                               state->confirmation.set("");
                           })
                    .disabled(busy)
                    .name("select " + id),
                ui::column(ui::Alignment::leading, 4,
                           {ui::text(volume.name).colour(kWhite).fixedSize(false, true),
                            ui::text(volume.driver + " \u00B7 created " + volume.createdAt)
                                .colour(kMuted)
                                .fixedSize(false, true)})})
        .padding(12)
        .fillWidth(ui::Alignment::leading)
        .background(kCard);
}

Node LinuxVolumeReview::body() {
    // The closures below capture this copy instead of the window object.
    const auto state = state_;
    const bool busy = state->busy.get();
    const Chosen& selected = state->selected.get();
    // Besides the tests in remove(), this asks for at least one chosen volume.
    const bool removable = !busy && countOf(selected) > 0 &&
                           state->confirmation.get() == LinuxVolumeCleanup::kConfirmation;
    const Volumes& volumes = state->volumes.get();
    // Null and empty both count as none; listError below tells a failed scan from one that found
    // nothing.
    const bool none = !volumes || volumes->empty();
    const std::string& listError = state->listError.get();
    return ui::column(
               ui::Alignment::leading, 14,
               {ui::text("Review unused volumes")
                    .font(24, ui::Weight::semibold)
                    .colour(kWhite)
                    .fixedSize(false, true),
                ui::text("Volumes may contain databases and other persistent data. Removal is "
                         "permanent. Back up the exact volumes you select before continuing. "
                         "Only unused local volumes without bind options are offered; stopped "
                         "containers also protect their volumes.")
                    .colour(kWarning)
                    .fixedSize(false, true),
                ui::row(
                    ui::VerticalAlignment::center, 10,
                    {ui::button("Docker",
                                [state] {
                                    // Set before scan(), which reads the field. The button is
                                    // disabled while busy because scan() would then return,
                                    // leaving the new engine's name above the other engine's list.
                                    state->engine.set("docker");
                                    scan(state);
                                })
                         .disabled(busy),
                     ui::button("Podman",
                                [state] {
                                    state->engine.set("podman");
                                    scan(state);
                                })
                         .disabled(busy),
                     ui::spacer(), ui::button("Rescan", [state] { scan(state); }).disabled(busy)}),
                ui::text(capitalised(state->engine.get()) +
                         " \u00B7 no bytes are counted as reclaimed before removal")
                    .colour(kMuted)
                    .fixedSize(false, true),
                ui::scroll(ui::column(
                    ui::Alignment::leading, 10,
                    {// Only the rows in sight are made, and a row is
                     // built again only once its choice or the
                     // window's busy state changes.
                     ui::lazyForEach(
                         volumes, [](const Volume& volume) { return volume.id(); },
                         [state, selected, busy](const Volume& volume) {
                             return row(state, volume, holds(selected, volume.id()), busy);
                         },
                         10,
                         [selected, busy](const Volume& volume) -> std::optional<std::uint64_t> {
                             // Bit 0 stands for chosen and bit 1 for busy, so a chosen row during
                             // a scan gives 1 | 2 = 3. Whatever else row() comes to read besides
                             // the volume must enter this number, or rows would keep showing the
                             // old value.
                             return (holds(selected, volume.id()) ? 1 : 0) | (busy ? 2 : 0);
                         })
                         .fillWidth(ui::Alignment::leading),
                     ui::when(none && listError.empty(), ui::text("No unused local volumes found.")
                                                             .colour(kMuted)
                                                             .fixedSize(false, true)),
                     ui::when(!listError.empty(),
                              ui::text("The volume list could not be read: " + listError)
                                  .colour(kWarning)
                                  .fixedSize(false, true))})),
                ui::textField("Type DELETE VOLUMES to confirm exact selection",
                              state->confirmation.binding())
                    .fillWidth(ui::Alignment::leading)
                    .disabled(busy),
                ui::button(busy ? "Working\u2026"
                                : "Permanently remove " + std::to_string(countOf(selected)) +
                                      " selected volumes",
                           [state] { remove(state); })
                    .disabled(!removable)
                    .name("remove"),
                ui::when(!state->message->empty(),
                         ui::text(state->message.get()).colour(kWarning).fixedSize(false, true))})
        .padding(20)
        .frame(minimumFrame())
        .background(kBackground)
        .colourScheme(ui::ColourScheme::dark)
        .onAppear([state] { scan(state); });
}

}  // namespace quorvel
