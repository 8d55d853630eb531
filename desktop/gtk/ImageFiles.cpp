#include "desktop/gtk/ImageFiles.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>

#include "platform/Descriptor.hpp"

namespace quorvel::gtk {

namespace {

// The size an image's header declares, checked before anything is
// allocated or decoded for it.
bool drawable(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaximumImageSide && height <= kMaximumImageSide;
}

std::shared_ptr<ui::Pixels> blank(long long width, long long height) {
    if (!drawable(width, height)) {
        return nullptr;
    }
    auto bytes = static_cast<unsigned long long>(width) * 4u;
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

// Which file a path named, and how it was when seen.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;

    // Nothing when it cannot be stat'ed (missing, for one).
    static std::optional<FileStamp> of(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            return std::nullopt;
        }
        return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
};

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
    // The file as it was when it did not decode: it is not read again on
    // every render while it stays so.
    static std::map<std::string, std::optional<FileStamp>> failed;
    auto found = decoded.find(path);
    if (found != decoded.end()) {
        return found->second;
    }
    std::optional<FileStamp> stamp = FileStamp::of(path);
    auto failure = failed.find(path);
    if (failure != failed.end() && failure->second == stamp) {
        return nullptr;
    }
    std::shared_ptr<const ui::Pixels> pixels = decodeImageFile(path);
    if (pixels) {
        decoded.emplace(path, pixels);
        failed.erase(path);
    } else {
        failed[path] = stamp;
    }
    return pixels;
}

}  // namespace quorvel::gtk
