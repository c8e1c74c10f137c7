/*
 * Splits a connection string into an ordered list of key and value pairs, looks values up, and
 * writes the list out again. Parse walks the text once with a single index, reading a key and then
 * its quoted or plain value on each round. It keeps keys unique regardless of case, so lookups can
 * stop at the first match.
 */
#include "platform/ado/connection_string.h"

#include <cctype>

#include "platform/jet/seam/ascii.h"

namespace ado {
namespace {

std::string Lower(std::string s) { return jet::AsciiLower(std::move(s)); }
using jet::Trim;

}  // namespace

// Starts from an empty list each time. On false, the pairs read before the malformed spot are
// still in the list, so callers must not use it. The error pointer is written without a null
// check.
bool ConnectionString::Parse(const std::string& text, std::string* error) {
    pairs_.clear();
    size_t i = 0, n = text.size();
    while (i < n) {
        // Key, up to a single '='.
        std::string key;
        for (;;) {
            if (i >= n) {
                if (!Trim(key).empty()) return *error = "no value for '" + Trim(key) + "'", false;
                return true;
            }
            char c = text[i];
            if (c == '=') {
                // A doubled sign belongs to the key: "a==b=1" gives the key "a=b" with the value
                // "1".
                if (i + 1 < n && text[i + 1] == '=') {
                    key += '=';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            // Empty segments are skipped, so "a=1;;b=2;" parses, but "a=1;b;c=2" fails because b
            // has no value.
            if (c == ';') {
                if (!Trim(key).empty()) return *error = "no value for '" + Trim(key) + "'", false;
                ++i;
                key.clear();
                continue;
            }
            key += c;
            ++i;
        }
        key = Trim(key);
        if (key.empty()) return *error = "a value without a key", false;
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::string value;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            char q = text[i++];
            for (;;) {
                if (i >= n) return *error = "an unterminated quoted value for '" + key + "'", false;
                // Inside quotes a doubled quote stands for one, while ';' and the other quote
                // character are plain text.
                if (text[i] == q) {
                    if (i + 1 < n && text[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
            if (i < n && text[i] != ';') return *error = "text after the quoted value of '" + key + "'", false;
        } else {
            while (i < n && text[i] != ';') value += text[i++];
            value = Trim(value);
        }
        if (i < n) ++i;  // the ';'
        // A repeated key keeps its first place and spelling and takes the new value: "A=1;B=2;a=3"
        // leaves A=3, B=2.
        bool replaced = false;
        for (auto& p : pairs_) {
            if (Lower(p.first) == Lower(key)) {
                p.second = value;
                replaced = true;
            }
        }
        if (!replaced) pairs_.emplace_back(key, value);
    }
    return true;
}

// An absent key and an empty value both give ""; Has tells them apart.
std::string ConnectionString::Get(const std::string& key) const {
    for (const auto& p : pairs_)
        if (Lower(p.first) == Lower(key)) return p.second;
    return "";
}

bool ConnectionString::Has(const std::string& key) const {
    for (const auto& p : pairs_)
        if (Lower(p.first) == Lower(key)) return true;
    return false;
}

std::string ConnectionString::Format() const {
    std::string out;
    for (const auto& p : pairs_) {
        if (!out.empty()) out += ";";
        std::string key;
        for (char c : p.first) key += c == '=' ? std::string("==") : std::string(1, c);
        out += key + "=";
        const std::string& v = p.second;
        bool quote = v.find(';') != std::string::npos || v.find('"') != std::string::npos ||
                     v.find('\'') != std::string::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
        if (!quote) {
            out += v;
            continue;
        }
        // Prefers a quote character the value does not contain, so a"b becomes 'a"b'. With both
        // kinds present it takes double quotes and the loop doubles the inner ones.
        char q = v.find('"') == std::string::npos ? '"' : (v.find('\'') == std::string::npos ? '\'' : '"');
        out += q;
        for (char c : v) {
            out += c;
            if (c == q) out += q;
        }
        out += q;
    }
    return out;
}

}  // namespace ado
