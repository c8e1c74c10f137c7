// Writing records into a real Access file through the engine, for
// bench/run-write to set beside access-oracle and SQLite:
//
//   access_write_bench load FILE TABLE TSV   every line of TSV added in one transaction
//   access_write_bench each FILE TABLE TSV   every line added on its own, durable on return
//
// The table is the one access-oracle's make-rows makes (ID AutoNumber,
// Name Text, Qty Long, Price Double, At Date/Time, Flag Yes/No, Note Memo),
// or one like it whose ID is a Long key; a line holds its fields in that
// order, tab-separated: the ID empty (left to the AutoNumber) or a number,
// At as YYYY-MM-DD HH:MM:SS, Flag as true or false. Prints the
// seconds the adding took (opening the file and reading the text not
// counted) and the records added; on an engine error, says so on standard
// error and exits 2.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"

namespace {

// Days since 1899-12-30 of a civil date.
long OleDays(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468 + 25569;
}

struct Line {
    std::string id, name, note;
    long qty = 0;
    double price = 0, at = 0;
    bool flag = false;
};

std::vector<Line> ReadLines(const char* path) {
    std::vector<Line> out;
    std::ifstream in(path);
    for (std::string s; std::getline(in, s);) {
        std::vector<std::string> f;
        size_t at = 0;
        for (size_t tab; (tab = s.find('\t', at)) != std::string::npos; at = tab + 1) f.push_back(s.substr(at, tab - at));
        f.push_back(s.substr(at));
        if (f.size() < 7) continue;
        Line l;
        l.id = f[0];
        l.name = f[1];
        l.qty = std::atol(f[2].c_str());
        l.price = std::atof(f[3].c_str());
        long y = 0;
        unsigned mo = 1, d = 1, h = 0, mi = 0, sec = 0;
        std::sscanf(f[4].c_str(), "%ld-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &sec);
        l.at = double(OleDays(y, mo, d)) + (h * 3600 + mi * 60 + sec) / 86400.0;
        l.flag = f[5] == "true";
        l.note = f[6];
        out.push_back(std::move(l));
    }
    return out;
}

void Set(jet::Cursor& c, int field, const Line& l) {
    VARIANT v;
    VariantInit(&v);
    switch (field) {
        case 0: v.vt = VT_I4, v.lVal = LONG(std::atol(l.id.c_str())); break;
        case 1: v.vt = VT_BSTR, v.bstrVal = jet::BstrFromUtf8(l.name); break;
        case 2: v.vt = VT_I4, v.lVal = LONG(l.qty); break;
        case 3: v.vt = VT_R8, v.dblVal = l.price; break;
        case 4: v.vt = VT_DATE, v.date = l.at; break;
        case 5: v.vt = VT_BOOL, v.boolVal = l.flag ? VARIANT_TRUE : VARIANT_FALSE; break;
        default: v.vt = VT_BSTR, v.bstrVal = jet::BstrFromUtf8(l.note); break;
    }
    c.SetValue(field, v);
    VariantClear(&v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "load") != 0 && std::strcmp(argv[1], "each") != 0)) {
        std::fprintf(stderr, "usage: access_write_bench load|each FILE TABLE TSV\n");
        return 2;
    }
    const bool oneTransaction = std::strcmp(argv[1], "load") == 0;
    std::vector<Line> lines = ReadLines(argv[4]);
    try {
        auto db = jet::Database::Open(argv[2], false, false);
        auto cursor = db->OpenCursor(argv[3]);
        auto start = std::chrono::steady_clock::now();
        if (oneTransaction) db->BeginTrans();
        for (const Line& l : lines) {
            cursor->AddNew();
            for (int f = l.id.empty() ? 1 : 0; f <= 6; ++f) Set(*cursor, f, l);
            cursor->Update();
        }
        if (oneTransaction) db->CommitTrans();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cursor->Close();
        db->Close();
        std::printf("%.3f %zu\n", seconds, lines.size());
    } catch (const jet::JetError& e) {
        std::fprintf(stderr, "error %ld: %s\n", long(e.Number()), e.what());
        return 2;
    }
    return 0;
}
