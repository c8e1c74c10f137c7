/*
 * Turns an unknown word into an error message. UnknownWordMessage asks NearestWord, which compares
 * lower-case copies by Distance and keeps the closest choice if it is near enough. An empty result
 * means no suggestion, and the message then lists the choices.
 */
#include "tools/tarnwick_db/suggest.h"

#include <algorithm>
#include <cctype>

namespace tarnwick_db {
namespace {

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Optimal string alignment distance.
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost 1, not 2: "tabel" is 1 from "table".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string NearestWord(const std::string& word, const std::vector<std::string>& choices) {
    std::string best;
    size_t bestDistance = 0;
    const std::string w = Lower(word);
    for (const std::string& c : choices) {
        size_t d = Distance(w, Lower(c));
        // Strictly less, so the earlier choice wins a tie.
        if (best.empty() || d < bestDistance) best = c, bestDistance = d;
    }
    // Near enough: at most a third of the longer word, and never all of it.
    size_t longest = std::max(word.size(), best.size());
    // The third is rounded up: length 5 allows distance 2 (6 <= 7) but not 3 (9 > 7). The last
    // test rejects two different single letters, which pass the first limit at distance 1.
    if (best.empty() || bestDistance * 3 > longest + 2 || bestDistance >= longest) return "";
    return best;
}

std::string UnknownWordMessage(const std::string& what, const std::string& word,
                               const std::vector<std::string>& choices) {
    std::string message = "unknown " + what + " '" + word + "'";
    std::string near = NearestWord(word, choices);
    if (!near.empty()) return message + "; did you mean '" + near + "'?";
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i)
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return message + " (expected " + list + ")";
}

}  // namespace tarnwick_db
