// Build tool: turns the code tables of text index keys (index_codes_*.txt)
// into C++ data for index_code_tables.h.
//
//   make_index_codes SOURCE_DIR OUTPUT.cpp
//
// Fails (exit 1, naming file and line) on a line it does not understand, so a
// changed table cannot slip into the build half read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jet/pages/index_codes/index_code_tables.h"

namespace {

using jet::access::index_codes::Kind;
namespace ic = jet::access::index_codes;

[[noreturn]] void Fail(const std::string& what) {
    std::cerr << "make_index_codes: " << what << "\n";
    std::exit(1);
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Hex digits to bytes; an odd count has an implied leading 0.
bool HexBytes(std::string hex, std::string& out) {
    out.clear();
    if (hex.size() % 2) hex.insert(hex.begin(), '0');
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = hex[j];
            unsigned digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 16;
            if (digit == 16) return false;
            value = value * 16 + digit;
        }
        out.push_back(static_cast<char>(value));
    }
    return true;
}

struct Table {
    std::vector<uint32_t> units = std::vector<uint32_t>(65536, ic::kIgnored);
    std::string pool;
    std::map<std::string, uint32_t> placed;

    uint32_t Place(const std::string& bytes) {
        auto it = placed.find(bytes);
        if (it != placed.end()) return it->second;
        uint32_t at = static_cast<uint32_t>(pool.size());
        pool += bytes;
        placed.emplace(bytes, at);
        return at;
    }
};

void ReadLine(Table& table, unsigned unit, const std::string& line, const std::string& where) {
    if (line.empty()) Fail(where + ": empty line");
    std::vector<std::string> fields;
    std::stringstream rest(line.substr(1));
    for (std::string field; std::getline(rest, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    std::string sort, accent;
    bool small = false;
    Kind kind;
    switch (line[0]) {
    case 'X':
        if (!fields.empty()) Fail(where + ": X takes no fields");
        table.units[unit] = ic::kIgnored;
        return;
    case 'S': kind = ic::kSimple; break;
    case 'I': kind = ic::kAccented; break;
    case 'Z': kind = ic::kKana; break;
    case 'U': kind = ic::kUnprintable; break;
    case 'P': kind = ic::kCombining; break;
    default: Fail(where + ": unknown kind '" + line.substr(0, 1) + "'");
    }
    size_t want = kind == ic::kSimple || kind == ic::kUnprintable || kind == ic::kCombining ? 1
                : kind == ic::kAccented ? 2 : 3;
    if (fields.size() != want) Fail(where + ": wrong number of fields");
    if (!HexBytes(fields[0], sort) || (want > 1 && !HexBytes(fields[1], accent)))
        Fail(where + ": bad hex");
    if (kind == ic::kKana) {
        if (fields[2] != "" && fields[2] != "1") Fail(where + ": bad kana flag");
        small = fields[2] == "1";
    }
    if ((kind == ic::kUnprintable || kind == ic::kCombining) && sort.size() != 1)
        Fail(where + ": a code is one byte");
    if (kind == ic::kAccented && accent.empty()) Fail(where + ": I without accent bytes");
    if (sort.size() > 15 || accent.size() > 3) Fail(where + ": too many bytes");
    uint32_t at = table.Place(sort + accent);
    if (at >= (1u << 22)) Fail(where + ": pool too large");
    table.units[unit] = kind | (small ? 8u : 0u) | static_cast<uint32_t>(sort.size()) << 4 |
                        static_cast<uint32_t>(accent.size()) << 8 | at << 10;
}

Table ReadOrder(const std::string& dir, const std::string& name) {
    Table table;
    std::string base = dir + "/index_codes_" + name + ".txt";
    std::string ext = dir + "/index_codes_ext_" + name + ".txt";
    std::vector<std::string> low = Lines(base), high = Lines(ext);
    if (low.size() != 0x100) Fail(base + ": expected 256 lines");
    if (high.size() != 0x10000 - 0x100 - 0x800) Fail(ext + ": expected 63232 lines");
    for (unsigned u = 0; u < 0x100; ++u)
        ReadLine(table, u, low[u], base + ":" + std::to_string(u + 1));
    unsigned line = 0;
    for (unsigned u = 0x100; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        ReadLine(table, u, high[line], ext + ":" + std::to_string(line + 1));
        ++line;
    }
    return table;
}

void Write(std::ostream& out, const Table& table, const std::string& name) {
    out << "const uint32_t k" << name << "Units[65536] = {\n";
    char buf[16];
    for (size_t i = 0; i < table.units.size(); ++i) {
        std::snprintf(buf, sizeof buf, "0x%x,", table.units[i]);
        out << buf << ((i % 8 == 7) ? "\n" : "");
    }
    out << "};\nconst uint8_t k" << name << "Pool[" << table.pool.size() << "] = {\n";
    for (size_t i = 0; i < table.pool.size(); ++i)
        out << unsigned(static_cast<uint8_t>(table.pool[i])) << ((i % 24 == 23) ? ",\n" : ",");
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: make_index_codes SOURCE_DIR OUTPUT.cpp");
    Table legacy = ReadOrder(argv[1], "genleg"), general = ReadOrder(argv[1], "gen");
    std::ostringstream out;
    out << "// Generated by make_index_codes from the index_codes_*.txt tables: do not edit.\n"
           "#include \"platform/jet/pages/index_codes/index_code_tables.h\"\n\n"
           "namespace jet::access::index_codes {\nnamespace {\n\n";
    Write(out, legacy, "GeneralLegacy");
    Write(out, general, "General");
    out << "\n}  // namespace\n\n"
           "const CodeTable kGeneralLegacyCodes = {kGeneralLegacyUnits, kGeneralLegacyPool};\n"
           "const CodeTable kGeneralCodes = {kGeneralUnits, kGeneralPool};\n\n"
           "}  // namespace jet::access::index_codes\n";
    std::string path = std::string(argv[2]) + ".tmp";
    {
        std::ofstream file(path, std::ios::binary);
        file << out.str();
        if (!file) Fail("cannot write " + path);
    }
    if (std::rename(path.c_str(), argv[2]) != 0) Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
