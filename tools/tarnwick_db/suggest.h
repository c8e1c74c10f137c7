// "Did you mean": the nearest of a set of known words to a mistyped one.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_db {

// The word of choices nearest to word by edit distance (insertions,
// deletions, substitutions and swaps of two neighbours, letter case
// ignored), when it is near enough to be a likely typo; empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& choices);

// "unknown WHAT 'word'" followed by "; did you mean 'x'?" when one is near,
// else by the list of choices.
std::string UnknownWordMessage(const std::string& what, const std::string& word,
                               const std::vector<std::string>& choices);

}  // namespace tarnwick_db
