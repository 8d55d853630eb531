#include "desktop/gtk/ImageFiles.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <climits>
#include <cstring>
#include <map>
#include <new>

#include "platform/Descriptor.hpp"

namespace quorvel::gtk {

namespace {

// GDK takes sizes and row strides as 32-bit ints.
constexpr long long kMaximumWidth = 536870911;  // width × 4 stays below 2^31

std::shared_ptr<ui::Pixels> blank(long long width, long long height) {
    if (width <= 0 || height <= 0 || width > kMaximumWidth || height > INT_MAX) {
        return nullptr;
    }
    auto bytes = static_cast<unsigned long long>(width) * 4u;
    if (bytes > SIZE_MAX / static_cast<unsigned long long>(height)) {
        return nullptr;
    }
    auto pixels = std::make_shared<ui::Pixels>();
    pixels->width = static_cast<int>(width);
    pixels->height = static_cast<int>(height);
    pixels->rgba.resize(static_cast<std::size_t>(bytes * static_cast<unsigned long long>(height)));
    return pixels;
}

std::shared_ptr<const ui::Pixels> decodePng(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    std::shared_ptr<ui::Pixels> pixels = blank(image.width, image.height);
    if (!pixels || png_image_finish_read(&image, nullptr, pixels->rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return nullptr;
    }
    return pixels;
}

std::shared_ptr<const ui::Pixels> decodeWebp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int width = 0, height = 0;
    if (WebPGetInfo(data, bytes.size(), &width, &height) == 0) {
        return nullptr;
    }
    std::shared_ptr<ui::Pixels> pixels = blank(width, height);
    if (!pixels || WebPDecodeRGBAInto(data, bytes.size(), pixels->rgba.data(), pixels->rgba.size(),
                                      width * 4) == nullptr) {
        return nullptr;
    }
    return pixels;
}

}  // namespace

std::shared_ptr<const ui::Pixels> decodeImage(std::string_view bytes) {
    try {
        static constexpr unsigned char pngSignature[8] = {0x89, 'P',  'N',  'G',
                                                          '\r', '\n', 0x1a, '\n'};
        if (bytes.size() >= 8 && std::memcmp(bytes.data(), pngSignature, 8) == 0) {
            return decodePng(bytes);
        }
        if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
            return decodeWebp(bytes);
        }
    } catch (const std::bad_alloc&) {
        // An image larger than memory shows nothing, like a damaged one.
    }
    return nullptr;
}

std::shared_ptr<const ui::Pixels> decodeImageFile(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        return nullptr;
    }
    std::string bytes;
    struct stat st {};
    // Only regular files: a FIFO or device would never end. A read that fails
    // part-way keeps what it read, which then decodes or shows nothing.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        Descriptor::readAll(fd.get(), bytes);
    }
    fd.reset();
    return decodeImage(bytes);
}

std::shared_ptr<const ui::Pixels> cachedImageFile(const std::string& path) {
    static std::map<std::string, std::shared_ptr<const ui::Pixels>> decoded;
    auto found = decoded.find(path);
    if (found != decoded.end()) {
        return found->second;
    }
    std::shared_ptr<const ui::Pixels> pixels = decodeImageFile(path);
    if (pixels) {
        decoded.emplace(path, pixels);
    }
    return pixels;
}

}  // namespace quorvel::gtk
