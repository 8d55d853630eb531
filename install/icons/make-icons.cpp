// quorvel-make-icons TOOL_ICON_FOLDER PROGRAM_ICON: draws the icon of every
// tool group the scanner and the desktop program show, named as the tray and
// the main window look them up, and the program's own icon. Build-time only.

#include <filesystem>
#include <iostream>
#include <set>
#include <span>
#include <string>

#include "install/icons/IconPainter.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/projects/LinuxCustomFolderCatalog.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"
#include "linux/scan/LinuxIDEScanCatalog.hpp"
#include "linux/scan/LinuxVersionManagerCatalog.hpp"
#include "platform/Environment.hpp"
#include "platform/Text.hpp"

namespace {

constexpr int kToolIconSize = 64;
constexpr int kProgramIconSize = 128;

// The groups of the rows that the collectors beside the static catalog
// make, as each collector names them.
std::set<std::string> collectorTools() {
    std::set<std::string> tools = {quorvel::LinuxProjectCatalog::kTool,
                                   quorvel::LinuxCustomFolderCatalog::kTool,
                                   quorvel::LinuxVersionManagerCatalog::kTool};
    for (const auto& family : {std::span<const char* const>(quorvel::LinuxIDEScanCatalog::kTools),
                               std::span<const char* const>(quorvel::LinuxCommandCatalog::kTools),
                               std::span<const char* const>(quorvel::LinuxLocalModels::kTools)}) {
        tools.insert(family.begin(), family.end());
    }
    return tools;
}

}  // namespace

int main(int argc, char** argv) {
    using quorvel::IconPainter;
    if (argc != 3) {
        std::cerr << "usage: quorvel-make-icons TOOL_ICON_FOLDER PROGRAM_ICON\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);

        std::set<std::string> tools = collectorTools();
        for (const auto& rule : quorvel::LinuxCatalog::rules(quorvel::Environment{})) {
            tools.insert(rule.tool);
        }
        std::set<std::string> written;
        for (const std::string& tool : tools) {
            const std::string name = quorvel::LinuxToolIcon::fileName(tool);
            if (written.insert(name).second) {
                IconPainter::writePng(
                    IconPainter::paint(IconPainter::initials(tool),
                                       IconPainter::colour(quorvel::text::iconSlug(tool)),
                                       kToolIconSize),
                    (folder / name).string());
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".png" && written.count(name) == 0) {
                std::filesystem::remove(entry.path());  // a group that is gone
            }
        }

        IconPainter::writePng(IconPainter::paint("Q", 0x1F8A5B, kProgramIconSize), argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "quorvel-make-icons: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
