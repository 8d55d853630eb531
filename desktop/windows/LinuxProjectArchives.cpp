/*
 * Builds the window for archiving inactive projects and bringing them back, and runs the slow work
 * off the main thread. body() draws from the fields of one shared State; its handlers capture that
 * State, not the window, so running work can finish after the window is gone. Searching,
 * archiving, restoring and recovering share a pattern: test busy, set it, copy the inputs, start a
 * coroutine, then put the result or error into the one message and clear busy. The last three end
 * by calling reload, which fetches the records and then the interrupted archives.
 */
#include "desktop/windows/LinuxProjectArchives.hpp"

#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Palette.hpp"
#include "desktop/windows/ErrorText.hpp"
#include "desktop/windows/WindowFrame.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using ui::Node;

namespace {

// The heights of the lists' scroll areas: a few rows each, so the form
// between them stays in sight.
constexpr double kCandidatesHeight = 220;
constexpr double kPendingHeight = 150;
constexpr double kRecordsHeight = 340;

// Numeric date and short time in the current locale.
std::string dateTimeText(double unixSeconds) {
    // Fractions of a second are dropped. A time that cannot be converted gives an empty text
    // instead of a wrong date.
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return "";
    }
    char buffer[64];
    // strftime returns 0 when the result does not fit, and the buffer's content is then undefined.
    // Building the string from the returned length gives an empty text in that case.
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%x %R", &local);
    return std::string(buffer, n);
}

// A folder field that cannot resolve against the working folder: an empty
// or relative path would name a folder beside wherever the program started.
bool absoluteFolder(const std::string& trimmed) {
    // Expects text already trimmed, since a leading space would hide the slash. "projects/app" and
    // "~/app" are both refused; no home shorthand is expanded here.
    return !trimmed.empty() && trimmed.front() == '/';
}

Node wrapping(std::string content, const ui::Colour& colour) {
    return ui::text(std::move(content)).colour(colour).fixedSize(false, true);
}

// A null list, meaning not loaded or thrown away, counts the same as one with no items, so callers
// need no separate null test.
template <class T>
bool isEmpty(const std::shared_ptr<const std::vector<T>>& items) {
    return !items || items->empty();
}

// One of the window's lists in a scroll area of its own, height points
// tall: however many items, only the rows in sight are made, and a row is
// built again only once the window turns busy or idle (a row reads nothing
// else but its item).
template <class T, class KeyOf, class Build>
Node ownList(std::shared_ptr<const std::vector<T>> items, KeyOf keyOf, Build build, bool busy,
             double spacing, double height) {
    ui::Frame frame{
        .height = height, .maxWidth = ui::infinity, .alignment = ui::Alignment::leading};
    // The list is passed on as a shared pointer to const data, so its items are not copied here.
    // Updates replace the whole list and do not edit it in place.
    return ui::scroll(ui::lazyForEach(
                          std::move(items), std::move(keyOf), std::move(build), spacing,
                          [busy](const T&) -> std::optional<std::uint64_t> { return busy ? 1 : 0; })
                          .fillWidth(ui::Alignment::leading))
        .frame(frame);
}

}  // namespace

// Built once and returned by reference; the order is the order of the buttons in ageRow.
const std::vector<std::int64_t>& LinuxProjectArchives::ageChoices() {
    static const std::vector<std::int64_t> choices = {30, 90, 180, 365};
    return choices;
}

// Splits at semicolons and drops empty pieces, but does not trim spaces. "/a;;/b" gives "/a" from
// 0 to 2, nothing from 3 to 3, and "/b" from 4 to 6.
std::vector<std::string> LinuxProjectArchives::roots(const std::string& rootsText) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // start may equal the length, as it does after a closing semicolon or for an empty text. That
    // pass finds an empty piece, adds nothing and moves start beyond the end, which stops the
    // loop.
    while (start <= rootsText.size()) {
        std::size_t end = rootsText.find(';', start);
        if (end == std::string::npos) {
            end = rootsText.size();
        }
        if (end > start) {
            out.push_back(rootsText.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// The store pointer must not be null, because State dereferences it while it is being built.
LinuxProjectArchives::Services LinuxProjectArchives::Services::live() {
    return {.helperFolder = LinuxProjectArchive::programFolder(),
            .store = &SettingsStore::shared()};
}

// services has to be initialised before the three settings that read its store. They use
// this->services because the plain name is the parameter, which has been moved from. Roots,
// destination and age are stored settings, while project and confirmation start empty with each
// window.
LinuxProjectArchives::State::State(ui::Host& host, Hooks hooks, Services services)
    : hooks(std::move(hooks)),
      services(std::move(services)),
      rootsText(host, *this->services.store, settings::linuxProjectRootPathsText),
      destination(host, *this->services.store, settings::linuxArchiveDestination),
      minAgeDays(host, *this->services.store, settings::linuxArchiveMinAgeDays),
      candidates(host, nullptr),
      project(host, ""),
      confirmation(host, ""),
      pending(host, nullptr),
      records(host, nullptr),
      busy(host, false),
      message(host, "") {}

// host_ comes before state_, whose fields are given it. The render callback reads state_ through
// body(), so no render may happen until construction is complete.
LinuxProjectArchives::LinuxProjectArchives(Hooks hooks, Services services)
    : host_(rt::mainExecutor(), [this] { return body(); }),
      state_(std::make_shared<State>(host_, std::move(hooks), std::move(services))) {}

LinuxProjectArchives::~LinuxProjectArchives() = default;

// Not guarded by busy: overlapping loads each replace their list, the last
// to finish wins.
void LinuxProjectArchives::reload(const std::shared_ptr<State>& state, bool afterOperation) {
    rt::start(reloading(state, afterOperation));
}

// After an operation the message already holds its result, so a load error goes on a line below
// it; on opening or refreshing, it replaces the text. If the result already ends with the same
// error, as in "Archive failed: X" followed by X, nothing is added.
void LinuxProjectArchives::reportLoadFailure(State& state, const std::string& error,
                                             bool afterOperation) {
    const std::string& shown = state.message.get();
    if (!afterOperation || shown.empty()) {
        state.message.set(error);
    } else if (!shown.ends_with(error)) {
        state.message.set(shown + "\n" + error);
    }
}

// Loads in two steps, records first. If they fail, both lists stay as they were and the pending
// ones are not asked for; if only the second step fails, the new records remain on show.
rt::Task<void> LinuxProjectArchives::reloading(std::shared_ptr<State> state, bool afterOperation) {
    const Running running(*state);
    const std::string folder = state->services.helperFolder;
    // The home folder is read in the capture, so before the job runs and not on the worker.
    auto loading = rt::offMain(
        [folder, home = paths::homeFolder()] { return LinuxProjectArchive::load(home, folder); });
    // Kept past the handler so that success and failure are both dealt with after the try block.
    std::exception_ptr failure;
    std::vector<Record> records;
    try {
        records = co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportLoadFailure(*state, errorText(failure), afterOperation);
        co_return;
    }
    // Published before the second job starts, so the records can appear without waiting for the
    // pending list.
    state->records.set(std::make_shared<const std::vector<Record>>(std::move(records)));

    auto listing = rt::offMain([folder, home = paths::homeFolder()] {
        return LinuxProjectArchive::pending(home, folder);
    });
    std::vector<Pending> pending;
    try {
        pending = co_await listing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportLoadFailure(*state, errorText(failure), afterOperation);
    } else {
        state->pending.set(std::make_shared<const std::vector<Pending>>(std::move(pending)));
    }
}

// Busy is tested and set before the coroutine starts, so a second click returns at once. Roots and
// age are read here, and later edits do not affect the running search.
void LinuxProjectArchives::findCandidates(const std::shared_ptr<State>& state) {
    if (state->busy.get()) {
        return;
    }
    state->busy.set(true);
    rt::start(searching(state, roots(state->rootsText.get()), state->minAgeDays.get()));
}

// Takes its arguments by value: the coroutine runs on after its caller has returned, when
// references to the caller's variables would dangle.
rt::Task<void> LinuxProjectArchives::searching(std::shared_ptr<State> state,
                                               std::vector<std::string> roots,
                                               std::int64_t minAgeDays) {
    const Running running(*state);
    auto search = rt::offMain([folder = state->services.helperFolder, home = paths::homeFolder(),
                               roots = std::move(roots), minAgeDays] {
        return LinuxProjectArchive::candidates(home, roots, minAgeDays, folder);
    });
    std::exception_ptr failure;
    std::vector<Candidate> found;
    try {
        found = co_await search;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed search leaves the earlier candidates on show, whereas an empty result replaces
        // them and the list disappears.
        state->message.set(errorText(failure));
    } else {
        // The emptiness test has to come before the vector is moved into the shared list.
        state->message.set(found.empty()
                               ? "No verified inactive projects found for this age policy."
                               : "Choose a project and review its archive destination.");
        state->candidates.set(std::make_shared<const std::vector<Candidate>>(std::move(found)));
    }
    // Reached after a failed job too, because its exception was caught above. Without this the
    // buttons would stay disabled.
    state->busy.set(false);
}

// The button is disabled under the same two conditions, which are tested again for a click that
// was queued before the render. The confirmation is compared untrimmed, so a trailing space counts
// as not confirmed.
void LinuxProjectArchives::archive(const std::shared_ptr<State>& state) {
    if (state->busy.get() || state->confirmation.get() != kConfirmation) {
        return;
    }
    std::string project = text::trim(state->project.get());
    std::string destination = text::trim(state->destination.get());
    // Refused before busy is set and before the confirmation is cleared, so the user can correct a
    // path without typing the word again.
    if (!absoluteFolder(project) || !absoluteFolder(destination)) {
        state->message.set(
            "Archive failed: Enter the full paths of the project folder and the archive "
            "destination, starting with /.");
        return;
    }
    state->busy.set(true);
    state->message.set("Creating and verifying a full project archive\u2026");
    auto taken = roots(state->rootsText.get());
    // Cleared as soon as the work is certain to start, whatever its result, so each archive run
    // needs the word typed anew.
    state->confirmation.set("");
    rt::start(archiving(state, std::move(project), std::move(destination), std::move(taken)));
}

// Project, destination and roots are moved on into the job, so they must not be used below it.
rt::Task<void> LinuxProjectArchives::archiving(std::shared_ptr<State> state, std::string project,
                                               std::string destination,
                                               std::vector<std::string> roots) {
    const Running running(*state);
    auto work = rt::offMain([folder = state->services.helperFolder, home = paths::homeFolder(),
                             project = std::move(project), destination = std::move(destination),
                             roots = std::move(roots)] {
        return LinuxProjectArchive::archive(project, destination, home, roots, folder);
    });
    std::exception_ptr failure;
    // Filled only on success; after a failure it keeps its default content, which is why the
    // message reads the project name on the success side alone.
    Record record;
    try {
        record = co_await work;
    } catch (...) {
        failure = std::current_exception();
    }
    state->message.set(failure ? "Archive failed: " + errorText(failure)
                               : "Hibernated " + record.projectName +
                                     ". Restore it from Your archives.");
    // Busy ends before the reload, which does not test it, so the buttons work again while the
    // lists are fetched. The reload follows failures as well, since an interrupted archive may now
    // be pending, and true keeps the result message in place.
    state->busy.set(false);
    reload(state, true);
}

// The paths come from a stored record, not from a field, yet they get the same test as typed ones.
// Trimming serves the test alone: the record is handed on unchanged.
void LinuxProjectArchives::restore(const std::shared_ptr<State>& state, const Record& record) {
    if (state->busy.get()) {
        return;
    }
    if (!absoluteFolder(text::trim(record.originalPath)) ||
        !absoluteFolder(text::trim(record.archivePath))) {
        state->message.set("Restore failed: The archive record does not name full folder paths.");
        return;
    }
    state->busy.set(true);
    rt::start(restoring(state, record, roots(state->rootsText.get())));
}

// The job gets a copy of the record, because its project name is still needed for the message
// afterwards.
rt::Task<void> LinuxProjectArchives::restoring(std::shared_ptr<State> state, Record record,
                                               std::vector<std::string> roots) {
    const Running running(*state);
    auto work = rt::offMain([folder = state->services.helperFolder, home = paths::homeFolder(),
                             record, roots = std::move(roots)] {
        return LinuxProjectArchive::restore(record, home, roots, folder);
    });
    std::exception_ptr failure;
    try {
        co_await work;
    } catch (...) {
        failure = std::current_exception();
    }
    // A restored record keeps its button, and recordCard then labels it as a repeat.
    state->message.set(failure
                           ? "Restore failed: " + errorText(failure)
                           : "Restored " + record.projectName + ". The archive remains available.");
    state->busy.set(false);
    reload(state, true);
}

void LinuxProjectArchives::recover(const std::shared_ptr<State>& state, const Pending& entry) {
    // Its button is disabled while busy, but a click queued before that
    // render must not start a second helper run beside the first.
    if (state->busy.get()) {
        return;
    }
    // Set before the start, so the next queued click meets the test above.
    state->busy.set(true);
    rt::start(recovering(state, entry, roots(state->rootsText.get())));
}

// The entry is moved into the job, unlike the record in restoring, as the closing message does not
// mention it.
rt::Task<void> LinuxProjectArchives::recovering(std::shared_ptr<State> state, Pending entry,
                                                std::vector<std::string> roots) {
    const Running running(*state);
    auto work = rt::offMain([folder = state->services.helperFolder, home = paths::homeFolder(),
                             entry = std::move(entry), roots = std::move(roots)] {
        LinuxProjectArchive::recover(entry, home, roots, folder);
    });
    std::exception_ptr failure;
    try {
        co_await work;
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is shown as it comes, without a prefix naming the operation as the archive and
    // restore messages have.
    state->message.set(
        failure ? errorText(failure)
                : "Recovered the original project. Any remaining staging data was kept.");
    state->busy.set(false);
    reload(state, true);
}

// With no chooser hook the press does nothing. The callback shares ownership of the State, so it
// can be called after this function has returned or the window has closed. A chosen destination
// goes into a stored setting, a chosen project into a field of this window.
void LinuxProjectArchives::chooseFolder(const std::shared_ptr<State>& state, bool forDestination) {
    if (!state->hooks.chooseFolder) {
        return;
    }
    state->hooks.chooseFolder([state, forDestination](const std::string& path) {
        if (forDestination) {
            state->destination.set(path);
        } else {
            state->project.set(path);
        }
    });
}

// The tick marks the stored age, so a stored value that is not among the choices, such as 60,
// leaves all the buttons unticked. Each button's name leaves the tick out and so stays the same,
// for example "age 90".
Node LinuxProjectArchives::ageRow(const std::shared_ptr<State>& state) {
    const bool busy = state->busy.get();
    std::vector<Node> children = {
        ui::text("Inactive for at least").colour(Palette::white).fixedSize(true, false)};
    for (const std::int64_t days : ageChoices()) {
        const std::string label = std::to_string(days) + " days";
        children.push_back(ui::button(days == state->minAgeDays.get() ? "\u2713 " + label : label,
                                      [state, days] {
                                          state->minAgeDays.set(days);
                                          // The candidates were found under the old age. Setting
                                          // null hides the list until a new search, so the
                                          // projects shown cannot belong to a different policy.
                                          state->candidates.set(nullptr);
                                      })
                               .disabled(busy)
                               .name("age " + std::to_string(days)));
    }
    children.push_back(
        ui::button("Find projects", [state] { findCandidates(state); }).disabled(busy));
    return ui::row(ui::VerticalAlignment::center, 10, std::move(children));
}

// The handler keeps a copy of the path, so it does not depend on the candidate list, which a
// search can replace.
Node LinuxProjectArchives::candidateRow(const std::shared_ptr<State>& state,
                                        const Candidate& candidate, bool busy) {
    return ui::row(
        ui::VerticalAlignment::center, 10,
        {ui::text(candidate.name + " \u00B7 last changed " + dateTimeText(candidate.lastActivity))
             .colour(Palette::muted)
             .fixedSize(false, true)
             .fillWidth(ui::Alignment::leading),
         ui::spacer(),
         ui::button("Choose project",
                    [state, path = candidate.path] {
                        state->project.set(path);
                        // A confirmation typed for one project must not carry over to the next one
                        // chosen.
                        state->confirmation.set("");
                    })
             .disabled(busy)
             .name("choose " + candidate.id)});
}

// The handler owns a copy of the entry, which stays valid if a reload replaces the list before the
// click is handled. The button is named by id, so entries for the same folder can be told apart.
Node LinuxProjectArchives::pendingEntry(const std::shared_ptr<State>& state, const Pending& entry,
                                        bool busy) {
    return ui::column(
        ui::Alignment::leading, 6,
        {wrapping("Interrupted archive: " + entry.originalPath, Palette::warning),
         wrapping("Recover the original project before retrying. Any remaining staging data is "
                  "kept at " +
                      entry.parkedPath,
                  Palette::muted),
         ui::button("Recover project", [state, entry] { recover(state, entry); })
             .disabled(busy)
             .name("recover " + entry.id)});
}

// One project can have several archives, so the button takes the record's id and not the project
// name. The restored flag changes the label alone: both labels start the same restore with this
// card's copy of the record.
Node LinuxProjectArchives::recordCard(const std::shared_ptr<State>& state, const Record& record,
                                      bool busy) {
    return ui::column(
               ui::Alignment::leading, 6,
               {ui::text(record.projectName)
                    .font(16, ui::Weight::semibold)
                    .colour(Palette::white)
                    .fixedSize(false, true),
                wrapping(record.archivePath, Palette::muted),
                wrapping("Full archive \u00B7 " + text::formatByteCount(record.archiveBytes) +
                             " \u00B7 " + dateTimeText(record.archivedAt),
                         Palette::muted),
                wrapping("Restore to: " + record.originalPath, Palette::muted),
                ui::button(record.restored ? "Restore again\u2026" : "Restore project",
                           [state, record] { restore(state, record); })
                    .disabled(busy)
                    .name("restore " + record.id)})
        .padding(14)
        .fillWidth(ui::Alignment::leading)
        .background(Palette::card);
}

Node LinuxProjectArchives::body() {
    // A local shared pointer for the handlers to capture, so none of them holds this.
    const auto state = state_;
    const bool busy = state->busy.get();
    // These references point at the current field values and serve this build only; handlers must
    // not keep them.
    const Listed<Candidate>& candidates = state->candidates.get();
    const Listed<Pending>& pending = state->pending.get();
    const Listed<Record>& records = state->records.get();
    // The whole form scrolls, and each of the three lists also scrolls within its own fixed
    // height, so a long list does not push the fields below it out of reach.
    return ui::scroll(
               ui::column(
                   ui::Alignment::leading, 14,
                   {ui::text("Project archives")
                        .font(24, ui::Weight::semibold)
                        .colour(Palette::white),
                    wrapping("Hibernate a project as a verified full archive, including source, "
                             "Git history and dependencies. The original folder is removed only "
                             "after verification. Restore from the archive at any time. Keep the "
                             "archive drive connected until the operation finishes.",
                             Palette::muted),
                    ageRow(state),
                    ui::when(!isEmpty(candidates),
                             ownList(
                                 candidates, [](const Candidate& c) { return c.id; },
                                 [state, busy](const Candidate& c) {
                                     // busy is the value from this build. ownList uses the same
                                     // value to decide when rows are made again, so the buttons in
                                     // existing rows follow each change of it.
                                     return candidateRow(state, c, busy);
                                 },
                                 busy, 10, kCandidatesHeight)),
                    ui::text("Project folder").colour(Palette::white),
                    ui::row(ui::VerticalAlignment::center, 10,
                            {ui::textField("/home/you/Projects/project", state->project.binding())
                                 .fillWidth(ui::Alignment::leading),
                             ui::button("Choose\u2026", [state] { chooseFolder(state, false); })
                                 .name("choose project folder")})
                        .fillWidth(ui::Alignment::leading),
                    ui::text("Archive destination").colour(Palette::white),
                    ui::row(ui::VerticalAlignment::center, 10,
                            {ui::textField("Existing folder on an archive drive",
                                           state->destination.binding())
                                 .fillWidth(ui::Alignment::leading),
                             ui::button("Choose\u2026", [state] { chooseFolder(state, true); })
                                 .name("choose destination")})
                        .fillWidth(ui::Alignment::leading),
                    wrapping("The project must be under a configured project root in Settings "
                             "\u2192 Folders. Close project apps and terminals before archiving. "
                             "Files are kept in a private .tar.gz archive; do not delete it until "
                             "you have restored the project.",
                             Palette::warning),
                    ui::textField("Type HIBERNATE to confirm", state->confirmation.binding())
                        .fillWidth(ui::Alignment::leading),
                    ui::button(busy ? "Working\u2026" : "Hibernate project",
                               [state] { archive(state); })
                        .disabled(busy || state->confirmation.get() != kConfirmation)
                        .name("hibernate"),
                    ui::when(!state->message->empty(),
                             wrapping(state->message.get(), Palette::warning)),
                    ui::divider(),
                    ui::row(ui::VerticalAlignment::center, 10,
                            {ui::text("Your archives")
                                 .font(18, ui::Weight::semibold)
                                 .colour(Palette::white),
                             ui::spacer(),
                             ui::button("Refresh", [state] { reload(state); }).disabled(busy)}),
                    ui::when(!isEmpty(pending), ownList(
                                                    pending, [](const Pending& p) { return p.id; },
                                                    [state, busy](const Pending& p) {
                                                        // Interrupted archives stand above the finished ones
                                                        // and take no space when there are none, which is
                                                        // also the case before the first load.
                                                        return pendingEntry(state, p, busy);
                                                    },
                                                    busy, 14, kPendingHeight)),
                    ui::when(!isEmpty(records), ownList(
                                                    records, [](const Record& r) { return r.id; },
                                                    [state, busy](const Record& r) {
                                                        // When there are no records a line of text takes the
                                                        // list's place. A null list counts as empty, so that
                                                        // line also shows while the first load is running.
                                                        return recordCard(state, r, busy);
                                                    },
                                                    busy, 14, kRecordsHeight)),
                    ui::when(isEmpty(records),
                             ui::text("No project archives yet.").colour(Palette::muted))})
                   .padding(20)
                   .frame(windowFrame()))
        .background(Palette::background)
        .colourScheme(ui::ColourScheme::dark)
        .onAppear([state] { reload(state); });
}

}  // namespace quorvel
