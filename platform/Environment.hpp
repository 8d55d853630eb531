#pragma once

#include <map>
#include <string>

namespace quorvel {

// A process environment: variable name to value. A variable that is set to
// empty text is present with an empty value.
using Environment = std::map<std::string, std::string>;

// This process's environment as it is now. An entry without "=" is skipped;
// a value may itself hold "=".
Environment processEnvironment();

}  // namespace quorvel
