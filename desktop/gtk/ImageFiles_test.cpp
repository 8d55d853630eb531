#include "desktop/gtk/ImageFiles.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempHome.hpp"

namespace quorvel::gtk {
namespace {

// A real PNG of that size, every pixel the same.
std::string png(unsigned width, unsigned height) {
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 200);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr), 0);
    out.resize(size);
    return out;
}

// A 56-byte lossless WebP whose header declares width × height and holds no
// picture after it.
std::string webpHeader(unsigned width, unsigned height) {
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                           char(v >> 24)};
    };
    std::string chunk = "\x2f" + le32((width - 1) | ((height - 1) << 14));
    chunk.resize(36, '\0');
    return "RIFF" + le32(std::uint32_t(chunk.size() + 12)) + "WEBPVP8L" + le32(chunk.size()) +
           chunk;
}

long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ImageFiles, ImagesDeclaringMoreThanCanBeDrawnAreRefusedBeforeTheirPixels) {
    const std::string huge = webpHeader(16384, 16384);
    ASSERT_EQ(huge.size(), 56u);
    const long before = peakResidentKilobytes();
    EXPECT_EQ(decodeImage(huge), nullptr);
    EXPECT_EQ(decodeImage(webpHeader(16384, 2)), nullptr);
    // The GiB those pixels take was never asked for.
    EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024);

    const int side = kMaximumImageSide;
    struct Case {
        unsigned width, height;
        bool shown;
    };
    for (const Case& c : std::vector<Case>{
             {unsigned(side), 1, true},
             {1, unsigned(side), true},
             {unsigned(side) + 1, 1, false},
             {1, unsigned(side) + 1, false},
         }) {
        auto pixels = decodeImage(png(c.width, c.height));
        EXPECT_EQ(pixels != nullptr, c.shown) << c.width << " x " << c.height;
        if (pixels) {
            EXPECT_EQ(pixels->rgba.size(), std::size_t(c.width) * c.height * 4);
        }
    }
}

TEST(ImageFiles, AFileThatDidNotDecodeIsReadAgainOnlyOnceItChanged) {
    testing::TempHome home;
    const std::string good = png(8, 8);
    // The same length, its picture data damaged (its checksum no longer holds).
    std::string damaged = good;
    damaged[damaged.size() - 20] ^= 0x55;
    ASSERT_EQ(decodeImage(damaged), nullptr);
    const std::string path = home.write("icon.png", damaged);
    EXPECT_EQ(cachedImageFile(path), nullptr);

    // Mended in place with its size and time kept: it is not read again.
    struct stat seen {};
    ASSERT_EQ(::stat(path.c_str(), &seen), 0);
    testing::writeFile(path, good);
    const timespec times[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(cachedImageFile(path), nullptr);

    // A new time is a changed file.
    const timespec later[2] = {seen.st_atim, {seen.st_mtim.tv_sec + 1, seen.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    auto pixels = cachedImageFile(path);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 8);

    // A missing file is remembered too, until it appears.
    const std::string appearing = home.path("later.png");
    EXPECT_EQ(cachedImageFile(appearing), nullptr);
    testing::writeFile(appearing, good);
    EXPECT_NE(cachedImageFile(appearing), nullptr);
}

}  // namespace
}  // namespace quorvel::gtk
