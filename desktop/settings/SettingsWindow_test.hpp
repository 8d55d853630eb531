/*
 * Gives the settings tests a fixture that runs the window and reads back what it did. SetUp()
 * prepares tools, store, services and hooks; a test may change these before it calls open().
 * press(), flip() and showTab() then act on the window and settle the loop before they return.
 * Results are read from the screen, the store, the recorded calls or the files in the temporary
 * home.
 */
#pragma once

// A settings window over a temporary home: its own store file, the live
// services with a recording systemctl, scanner wrapper and link opener in
// place of the installed ones, and a main loop the test runs until every
// change has been applied.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/SettingsKeys.hpp"
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Palette.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/desktop/LinuxDesktopTools.hpp"
#include "linux/desktop/LinuxScheduleSupport.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before anything else, so that work meant for the main thread is queued on this loop
        // from the start.
        rt::setMainExecutor(&loop);
        // The script logs its arguments, then picks its answer by the second one, as the first is
        // an option such as --user. For is-active it prints is-active.out and is-active.err and
        // exits with the number in is-active.status. Without these files it prints nothing and
        // succeeds.
        tools.systemctl =
            testing::writeExecutable(home.root() + "/bin/systemctl",
                                     "echo \"$*\" >> " + home.root() +
                                         "/systemctl.calls\n"
                                         "a=" +
                                         home.root() +
                                         "/answers/$2\n"
                                         "[ -f \"$a.out\" ] && cat \"$a.out\"\n"
                                         "[ -f \"$a.err\" ] && cat \"$a.err\" >&2\n"
                                         "[ -f \"$a.status\" ] && exit \"$(cat \"$a.status\")\"\n"
                                         "exit 0\n");
        tools.scanScript = testing::writeExecutable(home.root() + "/opt/scan.sh", "exit 0");
        tools.linkOpeners = {
            testing::writeExecutable(home.root() + "/bin/xdg-open",
                                     "printf '%s\\n' \"$1\" >> " + home.root() + "/opened\n")};
        // In force for as long as override_ lives. The fields of tools are filled in first because
        // they are handed over here.
        override_ = std::make_unique<LinuxDesktopTools::ScopedOverride>(tools);
        answer("is-active", "active\n", 0);
        store = std::make_unique<SettingsStore>(home.path(".config/quorvel-linux/settings.json"));
        services = SettingsServices::live();
        services.home = home.home();
        hooks.openWindow = [this](const std::string& id) { openedWindows.push_back(id); };
        hooks.openMainWindow = [this] {
            // The flag is read at the moment of the call, so the recorded text also proves that it
            // was set before the main window was asked for.
            openedWindows.push_back(store->value(settings::linuxShowAppDataPicker)
                                        ? "main window, asked for the picker"
                                        : "main window");
        };
        // Answers within the call itself. With no chosenFolder the completion is not called, and
        // nothing is chosen.
        hooks.chooseFolder = [this](std::function<void(std::string)> completion) {
            if (chosenFolder) {
                completion(*chosenFolder);
            }
        };
        hooks.exitProcess = [this] { ++exits; };
    }
    void TearDown() override {
        // Lets work still under way finish while the window, store and loop exist. A test that
        // never opened a window has nothing to wait for.
        if (view) {
            settle();
        }
        // The window goes before the override, so that whatever it does on its way out still meets
        // the fake tools.
        view.reset();
        override_.reset();
        // The loop is destroyed with the fixture, so the global pointer to it must not stay
        // behind.
        rt::setMainExecutor(nullptr);
    }

    // A new window as the window table makes it, shown once.
    void open(bool appear = true) {
        // The program's one mode, over this window's store.
        if (!services.cleaningMode || &services.cleaningMode->store() != store.get()) {
            // The mode from live() may belong to another store, and its changes would then miss
            // this window. Opening a second window over the same store keeps the first one's mode.
            services.cleaningMode = std::make_shared<LinuxCleaningMode>(
                *store, LinuxCleaningMode::Services::live(home.home()));
        }
        view = std::make_unique<CleaningSettings>(loop, *store, services, hooks);
        view->host().render();
        if (appear) {
            view->appear();
        }
        settle();
    }
    // Runs the loop until every change has been applied; fails the test
    // instead of hanging when something the window waits on never answers.
    void settle() {
        // The timer's callback refers to this local, so the timer has to be cancelled before the
        // function returns, also when the window settled in time.
        bool expired = false;
        auto timer = loop.addTimer(rt::MainRunLoop::Clock::now() + std::chrono::seconds(30),
                                   [&expired] { expired = true; });
        loop.runUntil([&] { return view->idle() || expired; });
        loop.cancelTimer(timer);
        // A failed ASSERT leaves only this function: press() and flip() still return their result
        // and the test body goes on, marked as failed.
        ASSERT_FALSE(expired) << "the window did not settle";
    }
    // Ask again after each change; a query kept from before may describe a tree that has since
    // been replaced.
    ui::Query screen() const { return ui::Query(view->host().tree()); }
    bool press(const std::string& label) {
        bool pressed = screen().press(label);
        settle();
        return pressed;
    }
    bool flip(const std::string& title, bool on) {
        bool flipped = screen().setToggle(title, on);
        settle();
        return flipped;
    }
    void showTab(const std::string& tab) {
        // The hollow dot belongs to a tab that is not chosen, so asking for the tab already shown
        // fails the test.
        ASSERT_TRUE(press("○  " + CleaningSettings::tabIcon(tab) + "  " + tab)) << tab;
    }
    bool switchOn(const std::string& title) const {
        // A missing control gives false just like a switch that is off, so a check for false does
        // not prove that the switch exists.
        auto found = screen().findControl(title);
        return found && found->node->on;
    }
    bool switchEnabled(const std::string& title) const {
        auto found = screen().findControl(title);
        return found && found->enabled();
    }

    // systemctl's answer to a subcommand.
    void answer(const std::string& subcommand, const std::string& out, int status,
                const std::string& err = "") const {
        // All three files are written each time, so no error text or status from an earlier answer
        // to the same subcommand is left over.
        testing::writeFile(home.root() + "/answers/" + subcommand + ".out", out);
        testing::writeFile(home.root() + "/answers/" + subcommand + ".err", err);
        testing::writeFile(home.root() + "/answers/" + subcommand + ".status",
                           std::to_string(status));
    }
    std::vector<std::string> lines(const std::string& file) const {
        std::vector<std::string> out;
        // A tool that has not run yet has no log. The stream then fails to open and the list is
        // empty, which reads as no calls.
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> systemctlCalls() const {
        return lines(home.root() + "/systemctl.calls");
    }
    std::vector<std::string> opened() const { return lines(home.root() + "/opened"); }
    // The opener runs detached: what it was handed once it has recorded
    // `count` links, or what it has after a few seconds.
    std::vector<std::string> openedOnce(std::size_t count) const {
        // A steady clock keeps the limit unaffected by changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> links = opened();
        while (links.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            links = opened();
        }
        return links;
    }
    // Gives the path of a unit file, not its content, and does not check that the file exists.
    std::string unit(const std::string& name) const {
        return home.path(".config/systemd/user/" + name);
    }
    // Loaded from disk at each call, so it shows what was really written. The result can be empty;
    // check it before use.
    std::optional<LinuxAutomationPreferences::Settings> mirrored() const {
        return LinuxAutomationPreferences::load(home.home());
    }
    std::string configFile(const std::string& name) const {
        return home.path(".config/quorvel-linux/" + name);
    }

    // Members are destroyed in reverse order, so the window goes before the store and loop it
    // refers to, and the temporary home goes last. Keep that order when adding members.
    testing::TempHome home;
    rt::MainRunLoop loop;
    LinuxDesktopTools tools;
    std::unique_ptr<SettingsStore> store;
    SettingsServices services;
    CleaningSettings::Hooks hooks;
    std::unique_ptr<CleaningSettings> view;
    std::vector<std::string> openedWindows;
    std::optional<std::string> chosenFolder;
    int exits = 0;

private:
    std::unique_ptr<LinuxDesktopTools::ScopedOverride> override_;
};

}  // namespace quorvel
