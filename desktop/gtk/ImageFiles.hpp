#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/ui/Node.hpp"

// PNG (libpng) and WebP (libwebp) files decoded into RGBA pixels for image
// nodes. No GTK: safe on any thread.
namespace quorvel::gtk {

// The longest side decoded. The program's pictures are tool icons drawn at
// 22 points, so this leaves room for any source art at any display scale,
// while a header that declares more (16384 × 16384 is a GiB of pixels and
// seconds of decoding) is refused from its first bytes.
constexpr int kMaximumImageSide = 2048;

// Nothing when the bytes are neither a PNG nor a WebP image, are damaged, or
// declare a side of 0 or above kMaximumImageSide (refused before any pixel
// memory is taken).
std::shared_ptr<const ui::Pixels> decodeImage(std::string_view bytes);
// Reads and decodes the file; nothing when it cannot be read or decoded.
std::shared_ptr<const ui::Pixels> decodeImageFile(const std::string& path);

// The decoded file, decoded once per path for the life of the process (the
// program's pictures do not change while it runs). A file that failed is
// tried again only once it changed (another file, size or modification
// time). Main thread.
std::shared_ptr<const ui::Pixels> cachedImageFile(const std::string& path);

}  // namespace quorvel::gtk
