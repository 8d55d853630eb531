// The secondary windows on real GTK widgets, at their smallest size and at
// the default and the largest text size: no text a user reads is shortened or
// runs out of the box it is drawn in. Runs under Xvfb.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/SettingsKeys.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"
#include "desktop/gtk/FatalWarnings_test.hpp"
#include "desktop/gtk/MountedView.hpp"
#include "desktop/gtk/ShownTexts_test.hpp"
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Query.hpp"
#include "desktop/windows/CleaningHistory.hpp"
#include "desktop/windows/LinuxMessages.hpp"
#include "desktop/windows/LinuxOnboarding.hpp"
#include "desktop/windows/LinuxProjectArchives.hpp"
#include "desktop/windows/LinuxVolumeReview.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/desktop/LinuxInboxService.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/CountedAllocations.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using gtk::cutTexts;
using gtk::joinedLines;
using gtk::walkWidgets;

GtkWidget* labelShowing(GtkWidget* root, const std::string& text) {
    GtkWidget* found = nullptr;
    walkWidgets(root, [&](GtkWidget* widget) {
        if (found == nullptr && GTK_IS_LABEL(widget) &&
            text == gtk_label_get_text(GTK_LABEL(widget))) {
            found = widget;
        }
    });
    return found;
}

// The buttons of a window labelled `label`, made now.
std::size_t buttonsLabelled(GtkWidget* root, const std::string& label) {
    std::size_t count = 0;
    walkWidgets(root, [&](GtkWidget* widget) {
        const char* text =
            GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
        count += text != nullptr && label == text ? 1 : 0;
    });
    return count;
}

// One window at a time, as the window table shows it: styled controls, the
// view's root filling the window, opened at its smallest size.
class SecondaryWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check()) {
            GTEST_SKIP() << "no display (these tests run under Xvfb)";
        }
        // One for the process, as in the program: the button walker keys the
        // buttons of the default application's windows.
        static GtkApplication* application = [] {
            GtkApplication* made =
                gtk_application_new("app.quorvel.WindowsTest", G_APPLICATION_NON_UNIQUE);
            g_application_register(G_APPLICATION(made), nullptr, nullptr);
            g_application_set_default(G_APPLICATION(made));
            return made;
        }();
        application_ = application;
        quorvel_install_control_style();
        rt::setMainExecutor(&loop_);
    }
    void TearDown() override {
        closeWindow();
        rt::setMainExecutor(nullptr);
    }

    // Shows host in a window of at least width × height (GTK keeps the
    // content's own minimum); until is the view's own end of its work.
    GtkWidget* show(
        ui::Host& host, int width, int height,
        const std::function<bool()>& until = [] { return true; }) {
        closeWindow();
        window_ = GTK_WINDOW(gtk_application_window_new(application_));
        gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
        gtk_window_set_default_size(window_, width, height);
        GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_set_homogeneous(GTK_BOX(root), TRUE);
        gtk_window_set_child(window_, root);
        mounted_ = std::make_unique<gtk::MountedView>(host, root);
        host.render();
        gtk_window_present(window_);
        settle(host, until);
        return GTK_WIDGET(window_);
    }
    // Turns GTK's loop and the view's until the view's work has ended, and
    // a little longer for GTK to lay out its last render.
    void settle(ui::Host& host, const std::function<bool()>& until) {
        quorvel_schedule_disclosure_names();
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::optional<Clock::time_point> done;
        while (Clock::now() < deadline && (!done || Clock::now() < *done)) {
            while (g_main_context_pending(nullptr)) {
                g_main_context_iteration(nullptr, FALSE);
            }
            loop_.runOnePass();
            if (!until() || host.renderPending()) {
                done.reset();
            } else if (!done) {
                done = Clock::now() + std::chrono::milliseconds(300);
            }
            g_usleep(5'000);
        }
    }
    void closeWindow() {
        mounted_.reset();
        if (window_ != nullptr) {
            gtk_window_destroy(window_);
            window_ = nullptr;
        }
    }

    testing::TempHome home_;
    SettingsStore store_{home_.path(".config/quorvel-linux/settings.json")};
    rt::MainRunLoop loop_;
    GtkApplication* application_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<gtk::MountedView> mounted_;
};

const char* const kTextSizes[] = {"medium", "extraLarge"};

TEST_F(SecondaryWindows, SettingsEveryTabAtTheSmallestWindow) {
    SettingsServices services = SettingsServices::live();
    services.home = home_.home();
    services.cleaningMode = std::make_shared<LinuxCleaningMode>(
        store_, LinuxCleaningMode::Services::live(home_.home()));
    CleaningSettings settings(loop_, store_, services);
    GtkWidget* window = show(settings.host(), 540, 480);
    for (const char* size : kTextSizes) {
        store_.set(settings::fontSizePreference, std::string(size));
        for (const std::string& tab : CleaningSettings::tabs) {
            SCOPED_TRACE(tab + " at " + size);
            ui::Query(settings.host().tree())
                .press("\u25CB  " + CleaningSettings::tabIcon(tab) + "  " + tab);
            settle(settings.host(), [] { return true; });
            EXPECT_EQ(settings.selectedTab(), tab);
            EXPECT_EQ(cutTexts(window), std::vector<std::string>{})
                << joinedLines(cutTexts(window));
        }
    }
}

TEST_F(SecondaryWindows, HistoryShowsEveryTextWholeAndItsValueLabelsSpanThePlot) {
    CleanupRecord record;
    record.mode = CleanupMode::trash;
    for (const char* name : {"Bun Cache", "Go Build Cache", "Cargo Git Cache",
                             "Cargo Registry Cache", "Gradle Wrapper Distributions"}) {
        CleanupRecord::Item item;
        item.categoryID = "cache";
        item.categoryName = name;
        item.originalPath = home_.path(".cache/") + name;
        item.estimatedBytes = 300'000'000;
        item.state = CleanupRecord::State::deleted;
        record.items.push_back(item);
    }
    LinuxCleanHistory::save(record, home_.home());
    for (const char* size : kTextSizes) {
        SCOPED_TRACE(size);
        store_.set(settings::fontSizePreference, std::string(size));
        CleaningHistory::Hooks hooks;
        hooks.styleControls = [] {
            quorvel_install_control_style();
            quorvel_schedule_disclosure_names();
        };
        CleaningHistory history(loop_, store_, home_.home(), hooks);
        GtkWidget* window = show(history.host(), 700, 620,
                                 [&] { return history.hasLoaded() && !history.loading(); });
        EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));

        // The top tick's label starts at the plot's top, the zero label ends
        // at its bottom, whatever the date labels below the plot need.
        const auto& ticks = history.summary().ticks;
        ASSERT_EQ(ticks.size(), 4u);
        GtkWidget* top = labelShowing(window, ticks.back().label);
        GtkWidget* zero = labelShowing(window, ticks.front().label);
        ASSERT_NE(top, nullptr);
        ASSERT_NE(zero, nullptr);
        graphene_rect_t topBounds, zeroBounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(top, window, &topBounds));
        ASSERT_TRUE(gtk_widget_compute_bounds(zero, window, &zeroBounds));
        EXPECT_NEAR(zeroBounds.origin.y + zeroBounds.size.height - topBounds.origin.y,
                    CleaningHistory::plotHeight, 1);
        closeWindow();
    }
}

// History closed as the window table closes it (the window first, its view
// with it) with a record of a few hundred items open, after the record was
// hidden and viewed again: GLib warns of nothing (each close printed "has no
// handler with id").
TEST_F(SecondaryWindows, HistoryClosedWithARecordOpenWarnsOfNothing) {
    const gtk::FatalWarnings fatal;
    CleanupRecord record;
    record.mode = CleanupMode::trash;
    for (int i = 0; i < 300; ++i) {
        CleanupRecord::Item item;
        item.categoryID = "cache";
        item.categoryName = "Bun Cache";
        item.originalPath = home_.path(".cache/bun/package-") + std::to_string(i);
        item.estimatedBytes = 4096;
        item.state = CleanupRecord::State::deleted;
        record.items.push_back(item);
    }
    LinuxCleanHistory::save(record, home_.home());
    CleaningHistory::Hooks hooks;
    hooks.styleControls = [] {
        quorvel_install_control_style();
        quorvel_schedule_disclosure_names();
    };
    CleaningHistory history(loop_, store_, home_.home(), hooks);
    GtkWidget* window =
        show(history.host(), 700, 620, [&] { return history.hasLoaded() && !history.loading(); });
    for (const char* label : {"View record", "Hide record", "View record"}) {
        ASSERT_TRUE(ui::Query(history.host().tree()).press(label)) << label;
        settle(history.host(), [&] { return !history.opening(); });
    }
    ASSERT_NE(gtk::shownLabel(window, "Bun Cache \u00B7 Permanently deleted"), nullptr);
    gtk_window_destroy(std::exchange(window_, nullptr));
    mounted_.reset();
    while (g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

// Paths of 120 characters that differ only in their middle, as the folders of
// one tool's caches under several projects do.
std::vector<std::string> siblingPaths(const std::string& home, std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        std::string path = home + "/work/clients/customer-portal-rewrite/services/billing-" +
                           std::to_string(1000 + i) +
                           "/target/debug/incremental/billing_service-1k2j3h4g5f6d7s8a9";
        path.resize(120, 'x');
        paths.push_back(std::move(path));
    }
    return paths;
}

// A clean-up of 1,400 categories with long paths and long messages, opened
// at the smallest window, at both text sizes and after a switch of the text
// size while the window is open: every text reads whole, the row names a few
// of its categories, and two items' paths never read alike.
TEST_F(SecondaryWindows, HistoryOfAThousandCategoriesReadsWholeAtEveryTextSize) {
    const std::vector<std::string> paths = siblingPaths(home_.home(), 1400);
    CleanupRecord record;
    record.mode = CleanupMode::trash;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        CleanupRecord::Item item;
        item.categoryID = "cache" + std::to_string(i);
        item.categoryName = "Incremental build cache of billing service " + std::to_string(i);
        item.originalPath = paths[i];
        item.estimatedBytes = 300'000'000;
        item.state = i % 100 == 0 ? CleanupRecord::State::failed : CleanupRecord::State::deleted;
        if (item.state == CleanupRecord::State::failed) {
            item.message =
                "Skipped: the folder changed after the scan and was left untouched, "
                "with everything in it (" +
                paths[i] + ")";
        }
        record.items.push_back(item);
    }
    record.skipped = {
        "Skipped Zed Cache: its application was left running while the clean-up "
        "ran, so nothing of it was moved."};
    LinuxCleanHistory::save(record, home_.home());
    CleaningHistory::Hooks hooks;
    hooks.styleControls = [] {
        quorvel_install_control_style();
        quorvel_schedule_disclosure_names();
    };
    store_.set(settings::fontSizePreference, std::string("medium"));
    CleaningHistory history(loop_, store_, home_.home(), hooks);
    GtkWidget* window =
        show(history.host(), 700, 620, [&] { return history.hasLoaded() && !history.loading(); });
    ASSERT_EQ(history.summary().rows.size(), 1u);
    EXPECT_EQ(history.summary().rows[0].categories,
              "Incremental build cache of billing service 1, Incremental build cache of billing "
              "service 2, Incremental build cache of billing service 3, Incremental build cache "
              "of billing service 4, Incremental build cache of billing service 5 and 1,381 more");
    ASSERT_TRUE(ui::Query(history.host().tree()).press("View record"));
    for (const char* size : {"medium", "extraLarge", "medium"}) {
        SCOPED_TRACE(size);
        store_.set(settings::fontSizePreference, std::string(size));
        settle(history.host(), [&] { return !history.opening(); });
        EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
        // Scrolled to the record, its first items show their paths whole.
        GtkWidget* hide = gtk::shownLabel(window, "Hide record");
        ASSERT_NE(hide, nullptr);
        ASSERT_TRUE(gtk::scrollToTop(hide));
        settle(history.host(), [] { return true; });
        EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
        EXPECT_EQ(gtk::pathsNotShownWhole(window, {paths[0], paths[1], paths[2]}),
                  std::vector<std::string>{});
    }
}

TEST_F(SecondaryWindows, MessagesWithLongTitlesAPollAndAFailedRefresh) {
    LinuxInboxService::Endpoint nowhere;
    nowhere.connectTo = "127.0.0.1:1";
    auto inbox = std::make_shared<LinuxInboxService>(store_, nowhere);
    LinuxInboxService::Message news;
    news.id = 1;
    news.type = "news";
    news.title =
        "Quorvel 1.2 brings container volume review, project archives and a faster scan of "
        "very large home folders";
    news.body = "Read what changed.";
    news.created = 1'700'000'000;
    // A poll option of 70 characters wraps in its button rather than
    // widening the window.
    LinuxInboxService::Message poll = news;
    poll.id = 2;
    poll.type = "poll";
    poll.title = "Which build folders should a scan list first?";
    poll.pollOptions = {"Incremental compilation caches of every project under the home folders",
                        "None"};
    ASSERT_EQ(poll.pollOptions.front().size(), 70u);
    inbox->store({news, poll});
    auto messages =
        std::make_unique<LinuxMessages>(loop_, store_, inbox, LinuxMessages::Services{});
    GtkWidget* window = show(messages->host(), 300, 300, [&] { return !messages->busy(); });
    EXPECT_EQ(messages->status(), "Could not refresh messages. Saved messages remain available.");
    EXPECT_NE(labelShowing(window, "● " + news.title), nullptr);
    EXPECT_NE(labelShowing(window, poll.pollOptions.front()), nullptr);
    EXPECT_EQ(gtk_widget_get_width(window), LinuxMessages::kMinimumWidth);
    EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
    // Its periodic refresh ends with the window.
    closeWindow();
    std::weak_ptr<const void> lifetime = messages->lifetime();
    messages.reset();
    loop_.runUntil([&] { return lifetime.expired(); });
}

TEST_F(SecondaryWindows, VolumesWithLongNamesAtTheSmallestWindow) {
    testing::FakeToolFolder tools(home_.root() + "/bin");
    const testing::FakeContainerEngine docker(home_.root() + "/docker");
    tools.add("docker", docker.script());
    const std::string hex = "3f9a1c0de5b84e2f9a7c6d5b4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f";
    docker.volume(hex);
    docker.volume("postgres_data_for_the_customer_portal_staging_environment_2024");
    LinuxVolumeReview volumes;
    GtkWidget* window = show(volumes.host(), 1, 1, [&] {
        return !ui::Query(volumes.host().tree()).findButton("Working\u2026");
    });
    EXPECT_GE(gtk_widget_get_width(window), LinuxVolumeReview::kMinimumWidth);
    EXPECT_NE(labelShowing(window, hex), nullptr);
    EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
}

// An engine of many unused volumes: the list makes the rows in sight, and a
// row chosen in GTK shows its choice while the others stay as they were.
TEST_F(SecondaryWindows, VolumesOfAHundredMakeTheRowsInSightAndShowAChoice) {
    testing::FakeToolFolder tools(home_.root() + "/bin");
    const testing::FakeContainerEngine docker(home_.root() + "/docker");
    tools.add("docker", docker.script());
    for (int i = 0; i < 100; ++i) {
        docker.volume("volume-" + std::to_string(1000 + i).substr(1));
    }
    LinuxVolumeReview volumes;
    auto idle = [&] { return !ui::Query(volumes.host().tree()).findButton("Working\u2026"); };
    GtkWidget* window = show(volumes.host(), 740, 700, idle);
    ASSERT_NE(labelShowing(window, "volume-000"), nullptr);
    const std::size_t made = buttonsLabelled(window, "\u25CB");
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 40u);

    GtkWidget* first = nullptr;
    walkWidgets(window, [&](GtkWidget* widget) {
        if (first == nullptr && GTK_IS_BUTTON(widget) &&
            g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), "\u25CB") == 0) {
            first = widget;
        }
    });
    ASSERT_NE(first, nullptr);
    g_signal_emit_by_name(first, "clicked");
    settle(volumes.host(), idle);
    EXPECT_EQ(buttonsLabelled(window, "\u2713"), 1u);
    EXPECT_EQ(buttonsLabelled(window, "\u25CB"), made - 1);
    EXPECT_NE(labelShowing(window, "Permanently remove 1 selected volumes"), nullptr);
}

TEST_F(SecondaryWindows, WelcomeBothPagesAtTheSmallestWindow) {
    LinuxOnboarding welcome(loop_, store_,
                            std::make_shared<LinuxCleaningMode>(
                                store_, LinuxCleaningMode::Services::live(home_.home())),
                            {});
    GtkWidget* window = show(welcome.host(), 600, 420);
    EXPECT_NE(labelShowing(window, "1 of 2"), nullptr);
    EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
    ASSERT_TRUE(ui::Query(welcome.host().tree()).press("Next"));
    settle(welcome.host(), [] { return true; });
    EXPECT_NE(labelShowing(window, "2 of 2"), nullptr);
    EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
}

// A helper of the test's own whose search finds `count` idle projects, and
// no archive.
std::string candidatesHelper(const testing::TempHome& home, std::size_t count) {
    const std::string folder = home.mkdirs("../helper-" + std::to_string(count));
    testing::writeExecutable(
        folder + "/project-archive.py",
        "#!/usr/bin/python3\n"
        "import json, sys\n"
        "count = " +
            std::to_string(count) +
            "\n"
            "found = [{'id': '%032X' % i, 'path': '/home/u/Projects/checkout-%05d' % i,\n"
            "          'name': 'checkout-%05d' % i, 'lastActivity': 1500000000 + i}\n"
            "         for i in range(count)]\n"
            "print(json.dumps(found if sys.argv[1] == 'projects' else []))\n");
    return folder;
}

// A home of thousands of old checkouts, the one the window is for: the
// search's answer makes the rows in sight of the candidates' own list, and
// the main thread asks for an allocation or two per candidate more than for a
// handful of candidates (their keys), none of a row's.
TEST_F(SecondaryWindows, ArchivesOfThousandsOfCandidatesMakeTheRowsInSightOnly) {
    auto found = [this](std::size_t count) {
        LinuxProjectArchives::Services services;
        services.helperFolder = candidatesHelper(home_, count);
        services.store = &store_;
        auto archives = std::make_unique<LinuxProjectArchives>(LinuxProjectArchives::Hooks{},
                                                               std::move(services));
        GtkWidget* window = show(archives->host(), 740, 760, [&] { return !archives->running(); });
        std::size_t allocations = 0;
        {
            const testing::CountedAllocations counting(allocations);
            EXPECT_TRUE(ui::Query(archives->host().tree()).press("Find projects"));
            settle(archives->host(), [&] { return !archives->running(); });
        }
        EXPECT_NE(labelShowing(window, "No project archives yet."), nullptr);
        const std::size_t made = buttonsLabelled(window, "Choose project");
        EXPECT_GT(made, 0u);
        EXPECT_LT(made, 60u);
        EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
        // The form below the list stays in the window's first screen.
        GtkWidget* field = nullptr;
        walkWidgets(window, [&](GtkWidget* widget) {
            if (field == nullptr && GTK_IS_TEXT(widget) &&
                g_strcmp0(gtk_text_get_placeholder_text(GTK_TEXT(widget)),
                          "Type HIBERNATE to confirm") == 0) {
                field = widget;
            }
        });
        graphene_point_t at;
        const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
        EXPECT_TRUE(field != nullptr && gtk_widget_compute_point(field, window, &origin, &at) &&
                    at.y < 760);
        closeWindow();
        return allocations;
    };
    constexpr std::size_t kFew = 50;
    constexpr std::size_t kMany = 5000;
    const std::size_t few = found(kFew);
    const std::size_t many = found(kMany);
    EXPECT_LT(many, few + 2 * (kMany - kFew)) << few << " allocations for " << kFew;
}

// An archive, an interrupted one and a candidate of a long-named project, as
// a helper of the test's own lists them.
TEST_F(SecondaryWindows, ArchivesOfALongNamedProjectAtTheSmallestWindow) {
    const std::string project =
        home_.path("Projects/an-extremely-long-project-name-for-the-customer-portal-rewrite");
    const std::string folder = home_.mkdirs("../helper");
    testing::writeExecutable(
        folder + "/project-archive.py",
        "#!/usr/bin/python3\n"
        "import json, sys\n"
        "project = '" +
            project +
            "'\n"
            "archive = '/media/backup-drive/quorvel-archives/' + project.split('/')[-1] + "
            "'.tar.gz'\n"
            "replies = {\n"
            "    'list': [{'id': 'r1', 'projectName': project.split('/')[-1],\n"
            "              'originalPath': project, 'archivePath': archive, 'checksum': 'x',\n"
            "              'archivedAt': 1700000000, 'originalBytes': 4000000000,\n"
            "              'archiveBytes': 1500000000, 'fullArchive': True, 'restored': False}],\n"
            "    'list-pending': [{'id': 'p1', 'originalPath': project,\n"
            "                      'parkedPath': project + '.quorvel-parked-20240301'}],\n"
            "    'projects': [{'id': 'c1', 'path': project, 'name': project.split('/')[-1],\n"
            "                  'lastActivity': 1700000000}],\n"
            "}\n"
            "print(json.dumps(replies[sys.argv[1]]))\n");
    LinuxProjectArchives::Services services;
    services.helperFolder = folder;
    services.store = &store_;
    LinuxProjectArchives archives({}, std::move(services));
    GtkWidget* window = show(archives.host(), 1, 1, [&] { return !archives.running(); });
    ASSERT_TRUE(ui::Query(archives.host().tree()).press("Find projects"));
    settle(archives.host(), [&] { return !archives.running(); });
    EXPECT_NE(labelShowing(window, "Restore to: " + project), nullptr);
    EXPECT_NE(labelShowing(window, "Interrupted archive: " + project), nullptr);
    EXPECT_EQ(cutTexts(window), std::vector<std::string>{}) << joinedLines(cutTexts(window));
}

}  // namespace
}  // namespace quorvel
