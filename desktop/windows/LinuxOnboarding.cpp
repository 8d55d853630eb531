/*
 * Draws the two-page first-run window and records what the user decides in it. body() builds a
 * node tree from page_, the stored Trash setting and the error text; the buttons in that tree call
 * turnTo, finish and setCleaningMode, which change those values for the next tree. A cleaning-mode
 * press takes a longer path: it is left in queuedChoice_, picked up by one writeCleaningModes
 * coroutine at a time, written off the main thread by saveCleaningMode, and its error text comes
 * back into preferenceError_. After that wait the coroutine must test alive_ before it touches the
 * window.
 */
#include "desktop/windows/LinuxOnboarding.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/desktop/LinuxDesktopSupport.hpp"

namespace quorvel {

using namespace ui;

// Folds the two separate errors of LinuxCleaningMode::choose into one text for the page. The mode
// returned is the one choose reports, not the one asked for: permanent deletion with a panel file
// that cannot be written comes back as Trash.
LinuxOnboarding::CleaningModeOutcome LinuxOnboarding::saveCleaningMode(CleanupMode chosen,
                                                                       LinuxCleaningMode& mode) {
    const LinuxCleaningMode::Written written =
        mode.choose(chosen, LinuxCleaningMode::Unkept::trash);
    CleaningModeOutcome outcome;
    outcome.mode = written.mode;
    if (written.panelError) {
        outcome.error =
            "Could not save the cleaning mode for the top-bar panel; Trash remains selected: " +
            *written.panelError;
    }
    // Both writes can fail in one call. The line break is added only after a panel error, so a
    // mirror error on its own starts the text without an empty line.
    if (written.mirrorError) {
        if (!outcome.error.empty()) {
            outcome.error += '\n';
        }
        outcome.error += "Could not save automation settings: " + *written.mirrorError;
    }
    return outcome;
}

// host_ has to be built before the settings and fields, since each of them is given it. The render
// callback holds this, which is one reason the window cannot be copied.
LinuxOnboarding::LinuxOnboarding(rt::Executor& mainExecutor, SettingsStore& store,
                                 std::shared_ptr<LinuxCleaningMode> cleaningMode, Hooks hooks)
    : store_(store),
      cleaningMode_(std::move(cleaningMode)),
      hooks_(std::move(hooks)),
      host_(mainExecutor, [this] { return body(); }),
      hasSeenOnboarding_(host_, store, settings::linuxHasSeenOnboarding),
      moveToTrash_(host_, store, settings::moveToTrash),
      page_(host_, welcomeSlide),
      preferenceError_(host_, "") {}

Node LinuxOnboarding::hero(const std::string& glyph, const std::string& title,
                           const std::string& subtitle) {
    return column(Alignment::center, 10,
                  {text(glyph).font(40, Weight::bold).colour(Palette::accent),
                   text(title)
                       .font(24, Weight::bold)
                       .colour(Palette::white)
                       .multilineAlignment(Alignment::center),
                   text(subtitle)
                       .font(14)
                       .colour(Palette::muted)
                       .multilineAlignment(Alignment::center)
                       .fixedSize(false, true)})
        .fillWidth();
}

namespace {

// Shared by featureRow and riskCard, so the text of both kinds of row keeps the same sizes and
// colours.
Node titleAndSubtitle(const std::string& title, const std::string& subtitle) {
    return column(Alignment::leading, 3,
                  {text(title).font(15, Weight::semibold).colour(Palette::white),
                   text(subtitle).font(12).colour(Palette::muted).fixedSize(false, true)});
}

// A line of the example panel: a name and its size.
Node exampleLine(const std::string& name, const std::string& size) {
    return row(VerticalAlignment::center, 10, {text(name), spacer(), text(size)})
        .colour(Palette::white)
        .fillWidth();
}

// A fixed picture of the top-bar panel's overview; nothing in it reacts.
Node exampleCard() {
    // The sizes are literals and no scan is read, so the card looks the same on a computer with
    // nothing to clean. The Quick Clean line is styled text, not a button.
    Node panel = column(Alignment::leading, 8,
                        {text("RECLAIMABLE NOW").font(11, Weight::semibold).colour(Palette::muted),
                         text("12.4 GB").font(26, Weight::bold).colour(Palette::accent),
                         exampleLine("Node.js", "2.8 GB"), exampleLine("Docker", "1.6 GB"),
                         text("✦  Quick Clean Safe")
                             .font(13, Weight::bold)
                             .colour(Palette::accent)
                             .padding(7)
                             .fillWidth()
                             .background(Palette::iconBackground)
                             .cornerRadius(7)})
                     .padding(15)
                     .width(280)
                     .background(LinuxOnboarding::darkCard)
                     .cornerRadius(12);
    // The spacer in front of the panel pushes it to the trailing edge, below the clock, where a
    // panel opened from the top bar would hang.
    return column(
               Alignment::leading, 10,
               {row(VerticalAlignment::center, 10,
                    {text("QUORVEL  ·  EXAMPLE").font(11, Weight::semibold).colour(Palette::muted),
                     spacer(), text("9:41").colour(Palette::muted)})
                    .fillWidth(),
                row(VerticalAlignment::center, 10, {spacer(), std::move(panel)}).fillWidth()})
        .padding(14)
        .fillWidth(Alignment::leading)
        .background(Palette::card)
        .cornerRadius(12);
}

}  // namespace

// The glyph gets a fixed width of 27, so the titles of stacked rows line up however wide each
// glyph is.
Node LinuxOnboarding::featureRow(const std::string& glyph, const std::string& title,
                                 const std::string& subtitle) {
    return row(VerticalAlignment::top, 12,
               {text(glyph).font(19, Weight::bold).colour(Palette::accent).width(27),
                titleAndSubtitle(title, subtitle), spacer()})
        .fillWidth(Alignment::leading);
}

// The tint colours the glyph alone; title and subtitle look the same at every risk level.
Node LinuxOnboarding::riskCard(const std::string& glyph, const std::string& title,
                               const std::string& subtitle, const Colour& tint) {
    return row(VerticalAlignment::top, 13,
               {text(glyph)
                    .font(22, Weight::bold)
                    .colour(tint)
                    .size(35, 35)
                    .background(Palette::iconBackground)
                    .cornerRadius(9),
                titleAndSubtitle(title, subtitle), spacer()})
        .padding(12)
        .fillWidth(Alignment::leading)
        .background(Palette::card)
        .cornerRadius(9);
}

Node LinuxOnboarding::welcomePage() const {
    // Asked again on each build and kept in no field, so a change in either answer shows at the
    // next render but does not cause one.
    bool newSession = LinuxDesktopSupport::panelNeedsNewSession() ||
                      LinuxDesktopSupport::panelUpdateNeedsNewSession();
    return column(
        Alignment::center, 17,
        {hero("✦", "Reclaim space from your dev tools",
              "Quorvel scans Node.js, Docker, JetBrains, AI apps and Linux build tools — then "
              "helps you clean what you choose."),
         exampleCard(),
         featureRow("▣", "Lives in the top bar",
                    "The Safe Quick Clean estimate and an overview are one click away."),
         featureRow("✦", "Quick Clean",
                    "Only revalidated Safe filesystem caches. You confirm before anything is "
                    "cleaned."),
         featureRow("♢", "Private by design",
                    "Scan results and history stay here. Basic usage counts can be turned off in "
                    "Settings; your code is never uploaded."),
         when(newSession, text("GNOME will load the new top-bar panel after you sign out and "
                               "back in, or restart Ubuntu.")
                              .font(12)
                              .colour(Palette::warning)
                              .fixedSize(false, true))});
}

// The tick follows the stored setting, not the press, so after a failed panel write it stands at
// Trash even though permanent was pressed. The ticked button still works: pressing it writes the
// same mode again, which is how a failed write is retried.
Node LinuxOnboarding::cleaningModeCard() {
    bool trash = moveToTrash_.get();
    const std::string& error = preferenceError_.get();
    return column(Alignment::leading, 8,
                  {text("FILESYSTEM CLEANING").font(11, Weight::bold).colour(Palette::muted),
                   row(VerticalAlignment::center, 10,
                       {button(trash ? "✓  Move files to Trash" : "Move files to Trash",
                               [this] { setCleaningMode(CleanupMode::trash); }),
                        button(trash ? "Delete permanently" : "✓  Delete permanently",
                               [this] { setCleaningMode(CleanupMode::permanent); })}),
                   text("Trash is the default. Package-manager and container commands cannot "
                        "use Trash and need separate review.")
                       .font(12)
                       .colour(Palette::muted)
                       .fixedSize(false, true),
                   when(!error.empty(),
                        text(error).font(12).colour(Palette::warning).fixedSize(false, true))})
        .padding(13)
        .fillWidth(Alignment::leading)
        .background(Palette::card)
        .cornerRadius(10);
}

// Not const like welcomePage, because the cleaning-mode card binds handlers that change this
// window.
Node LinuxOnboarding::riskPage() {
    return column(
        Alignment::center, 16,
        {hero("⬡", "Every category has a risk level",
              "Quick Clean never includes Warning, Danger or Protected data."),
         riskCard("✓", "Safe", "Reconstructible caches; selected by default when verified safe.",
                  Palette::accent),
         riskCard("⚠", "Warning",
                  "Can require a re-download or restart. Always asks before selection.",
                  Palette::warning),
         riskCard("!", "Danger",
                  "Could remove work that is hard to recreate. Not selected by default. Some "
                  "Danger items stay disabled until a dedicated review flow exists.",
                  Palette::danger),
         riskCard("♢", "Protected", "Never part of routine cleaning.", Palette::muted),
         cleaningModeCard()});
}

Node LinuxOnboarding::body() {
    // The fill frame lets the scrolled page take the height left between header and footer, so
    // those stay in view. The window frame stops shrinking at 600 by 420.
    Frame fill, window;
    fill.maxWidth = fill.maxHeight = infinity;
    window.minWidth = 600;
    window.idealWidth = 700;
    window.minHeight = 420;
    window.idealHeight = 760;

    int page = page_.get();
    bool last = page == pageCount - 1;

    // Pages count from 0 and the reader's count from 1, so page 0 shows "1 of 2".
    Node header = row(VerticalAlignment::center, 10,
                      {text(std::to_string(page + 1) + " of " + std::to_string(pageCount))
                           .font(12, Weight::semibold)
                           .colour(Palette::muted)
                           .fixedSize(),
                       spacer(),
                       // A tap target, not a button: the keyboard's way
                       // out is Escape.
                       text("×")
                           .name("onboarding-close")
                           .font(19, Weight::semibold)
                           .colour(Palette::muted)
                           .multilineAlignment(Alignment::center)
                           .size(28, 28)
                           .background(Palette::card)
                           .cornerRadius(14)
                           .onTap([this] { finish(); })})
                      .padding(16)
                      .fillWidth();

    // Any page other than welcomeSlide gets the risk page, so raising pageCount also needs a
    // further case here.
    Node content = (page == welcomeSlide ? welcomePage() : riskPage()).fillWidth();
    Node pageArea =
        scroll(column(Alignment::center, 18, {std::move(content)}).fillWidth().padding(22))
            .frame(fill);

    // Centred between two spaces: a filled row starts its children at the
    // leading edge.
    std::vector<Node> marks{spacer()};
    // One mark for each page, the current one drawn as a bar: on page 1 of two the row reads dot,
    // bar.
    for (int i = 0; i < pageCount; ++i) {
        marks.push_back(text(i == page ? "━━" : "●")
                            .font(11, Weight::bold)
                            .colour(i == page ? Palette::accent : Palette::muted)
                            .fixedSize());
    }
    marks.push_back(spacer());
    Node pageMarks =
        row(VerticalAlignment::center, 7, std::move(marks)).fillWidth().padding(Edges{0, 0, 12, 0});

    // The handlers read page_ when pressed rather than using the page of this build, so two quick
    // presses each step from where the window then is. An extra Next is caught by the clamp in
    // turnTo.
    Node navigation =
        row(VerticalAlignment::center, 12,
            {when(page > 0, button("‹  Back", [this] { turnTo(page_.get() - 1); })), spacer(),
             when(last, button("Get Started", [this] { finish(); }),
                  button("Next", [this] { turnTo(page_.get() + 1); }))})
            .padding(16)
            .fillWidth();

    return column(Alignment::center, 0,
                  {std::move(header), std::move(pageArea), std::move(pageMarks), divider(),
                   std::move(navigation)})
        .frame(window)
        .background(Palette::background)
        .colourScheme(ColourScheme::dark)
        .onAppear([this] {
            // Calling an empty std::function throws, and a caller may leave hooks unset, so each
            // hook is tested before its call.
            if (hooks_.hideDecoration) {
                hooks_.hideDecoration();
            }
        });
}

// Out-of-range pages stop at the ends: with two pages, 2 becomes 1 and -1 becomes 0. The scroll
// reset follows the page change and runs even when the clamp left the page as it was.
void LinuxOnboarding::turnTo(int page) {
    page_.set(std::clamp(page, 0, pageCount - 1));
    if (hooks_.resetScroll) {
        hooks_.resetScroll();
    }
}

// Used by both the close glyph and Get Started. The flag is stored before dismiss, because the
// window may be gone once that hook has run; keep the hook as the last step.
void LinuxOnboarding::finish() {
    hasSeenOnboarding_.set(true);
    if (hooks_.dismiss) {
        hooks_.dismiss();
    }
}

void LinuxOnboarding::setCleaningMode(CleanupMode chosen) {
    // Set before the coroutine starts, which reads it without a test. While a write is running,
    // presses replace each other here, so Trash followed by permanent leaves just permanent to be
    // written next.
    queuedChoice_ = chosen;
    if (!writing_) {
        writing_ = true;
        rt::start(writeCleaningModes(alive_));
    }
}

// Needs a queued choice on entry. The local copy of the shared pointer keeps the cleaning mode
// alive for the job if the window closes meanwhile.
rt::Task<void> LinuxOnboarding::writeCleaningModes(std::weak_ptr<int> alive) {
    std::shared_ptr<LinuxCleaningMode> mode = cleaningMode_;
    CleanupMode choice = *queuedChoice_;
    // Emptied before the wait, so whatever is found here afterwards is a newer press.
    queuedChoice_.reset();
    // The job captures copies and not this, since it can run on after the window is destroyed.
    auto job = rt::offMain([mode, choice] { return saveCleaningMode(choice, *mode); });
    CleaningModeOutcome outcome = co_await job;
    // The window is gone but the choice has been written; from here no member may be touched.
    if (alive.expired()) {
        co_return;
    }
    // Set on success too, where the empty text removes the line of an earlier failure.
    preferenceError_.set(outcome.error);
    if (queuedChoice_) {
        // A later press waits its turn, so the newest choice is written last.
        rt::start(writeCleaningModes(alive));
    } else {
        // Cleared only when nothing is queued. Through a chain of writes it stays true, which
        // keeps setCleaningMode from starting a second chain beside the first.
        writing_ = false;
    }
}

}  // namespace quorvel
