#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/ui/Node.hpp"

// PNG (libpng) and WebP (libwebp) files decoded into RGBA pixels for image
// nodes. No GTK: safe on any thread.
namespace quorvel::gtk {

// Nothing when the bytes are neither a PNG nor a WebP image, are damaged, or
// describe an image too large to show (a side of 0 or past GDK's 32-bit
// sizes and row strides).
std::shared_ptr<const ui::Pixels> decodeImage(std::string_view bytes);
// Reads and decodes the file; nothing when it cannot be read or decoded.
std::shared_ptr<const ui::Pixels> decodeImageFile(const std::string& path);

// The decoded file, decoded once per path for the life of the process (the
// program's pictures do not change while it runs); a file that failed is
// tried again on the next call. Main thread.
std::shared_ptr<const ui::Pixels> cachedImageFile(const std::string& path);

}  // namespace quorvel::gtk
