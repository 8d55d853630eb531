#pragma once

#include <cstdint>

#include "platform/Dates.hpp"

namespace quorvel {

// When a location was last used, and how that was learnt.
struct LastUsedSample {
    enum class Source { access, modification };  // raw texts "access", "modification"

    Date date;
    Source source = Source::modification;
    std::int64_t statCount = 0;  // how many entries were examined

    friend bool operator==(const LastUsedSample&, const LastUsedSample&) = default;
};

}  // namespace quorvel
