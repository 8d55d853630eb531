/*
 * Checks the icon code at three levels: the initials and colours taken from names, the pixels of a
 * painted icon after a trip through a PNG file, and the icons the build has already drawn. Files
 * are read back through libpng's own reader, so the writer is not checked against itself. The last
 * test needs the built icon folder to be there; the others make their own input.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "install/icons/IconPainter.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// The image of a PNG file as RGBA rows, through libpng's simplified reader.
IconPainter::Image readPng(const std::string& path) {
    // The format is set between the two read calls because PNG_IMAGE_SIZE and the final read
    // depend on it. EXPECT is used since ASSERT cannot stand in a function that returns a value.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_file(&png, path.c_str()), 0) << path;
    png.format = PNG_FORMAT_RGBA;
    IconPainter::Image image;
    image.size = static_cast<int>(png.width);
    EXPECT_EQ(png.width, png.height) << path;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    EXPECT_NE(png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr), 0) << path;
    return image;
}

TEST(IconPainter, InitialsComeFromTheFirstTwoWords) {
    struct Case {
        const char* tool;
        const char* initials;
    } cases[] = {
        {"Node.js", "NJ"},        {"Docker", "D"},     {".NET", "N"},
        {"JetBrains IDEs", "JI"}, {"LM Studio", "LS"}, {"Freebuff / Codebuff", "FC"},
        {"ÄPFEL Cache", "PC"},    {"3D tools", "3T"},  {"· ·", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IconPainter::initials(c.tool), c.initials) << c.tool;
    }
    EXPECT_EQ(IconPainter::colour("nodejs"), IconPainter::colour("nodejs"));
    EXPECT_NE(IconPainter::colour("nodejs"), IconPainter::colour("docker"));
}

TEST(IconPainter, ARoundedSquareWithWhiteLettersSurvivesThePngFile) {
    testing::TempHome home;
    const std::uint32_t rgb = IconPainter::colour("nodejs");
    const IconPainter::Image painted = IconPainter::paint("NJ", rgb, 64);
    const std::string file = home.path("nodejs.png");
    IconPainter::writePng(painted, file);
    const IconPainter::Image read = readPng(file);
    // Must stop the test on failure, as pixel does no bounds check.
    ASSERT_EQ(read.size, 64);
    EXPECT_EQ(read.rgba, painted.rgba);

    EXPECT_EQ(read.pixel(0, 0) & 0xFF, 0u);  // rounded corner: transparent
    EXPECT_EQ(read.pixel(63, 63) & 0xFF, 0u);
    // Shifting 0xRRGGBB by 8 makes room for the alpha byte, here fully opaque.
    EXPECT_EQ(read.pixel(32, 2), (rgb << 8) | 0xFF);  // the square's own colour
    int white = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Adds 1 for a match. The square's channels reach 184 at most, so only letter pixels
            // can count.
            white += read.pixel(x, y) == 0xFFFFFFFF;
        }
    }
    // The two letters N and J, 4 × 4 pixels per font dot (17 + 11 dots).
    EXPECT_EQ(white, (17 + 11) * 16);
    // A name without letters still gets its square.
    EXPECT_EQ(IconPainter::paint("", rgb, 64).pixel(32, 32), (rgb << 8) | 0xFF);
}

TEST(IconPainter, TheBuildDrewAnIconForEveryToolGroup) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::builtProgram("")).parent_path().parent_path() /
        "assets/tool-icons";
    for (const char* name : {"nodejs.png", "docker.png", "project-artifacts.png",
                             "freebuff---codebuff.png", "chatgpt.png"}) {
        const std::string path = (folder / name).string();
        // Stops before a missing file is handed to the PNG reader.
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_EQ(readPng(path).size, 64) << path;
    }
}

}  // namespace
}  // namespace quorvel
