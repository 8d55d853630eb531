#pragma once

#include <string_view>

// The two container image rows whose bytes overlap: the untagged layers of
// "docker.dangling" are part of the unused images of "docker.images" too.
namespace quorvel::container_image_rows {

inline constexpr std::string_view kUnusedImages = "docker.images";
inline constexpr std::string_view kDangling = "docker.dangling";

// Totals over all of a scan's rows leave the dangling row out, so that those
// bytes count once.
constexpr bool leftOutOfTotals(std::string_view id) {
    return id == kDangling;
}

}  // namespace quorvel::container_image_rows
