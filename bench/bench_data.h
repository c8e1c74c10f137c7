// Sample data for the benchmarks: N rows of six mixed fields (Japanese
// text, numbers, dates, Yes/No, memo text with tabs, quotes and line ends)
// in the tab-separated transfer format.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The table's definition, in the engine's SQL.
inline const char* kCreateTable =
    "CREATE TABLE Rows (ID LONG, 名前 TEXT(40), 数量 LONG, 単価 DOUBLE, 日付 DATETIME, 有効 YESNO, 備考 MEMO)";

// One row's values, as the text file gives them.
struct Row {
    long id;
    std::string name;
    long qty;
    double price;
    int year, month, day;
    bool yes;
    const char* note;  // as stored: unquoted; empty for none
};

inline Row MakeRow(long i) {
    static const char* names[] = {"山田 太郎", "佐藤 花子", "鈴木 一郎", "高橋 次郎", "田中 三郎"};
    static const char* notes[] = {"普通", "tab\there", "two\nlines", "\"quoted\"", ""};
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", (i % 10000) / 7.0);
    return {i,
            std::string(names[i % 5]) + " " + std::to_string(i % 1000),
            i % 97,
            std::strtod(price, nullptr),
            static_cast<int>(1990 + i % 30),
            static_cast<int>(1 + i % 12),
            static_cast<int>(1 + i % 28),
            (i % 2) != 0,
            notes[i % 5]};
}

// Writes n rows (ids from first) as transfer text; quoted exactly as the
// library quotes.
inline void WriteRows(FILE* out, long first, long n) {
    static const char* quotedNotes[] = {"普通", "\"tab\there\"", "\"two\nlines\"", "\"\"\"quoted\"\"\"", ""};
    for (long i = first; i < first + n; ++i) {
        Row r = MakeRow(i);
        std::fprintf(out, "%ld\t%s\t%ld\t%.2f\t%d/%02d/%02d\t%s\t%s", r.id, r.name.c_str(), r.qty, r.price, r.year,
                     r.month, r.day, r.yes ? "True" : "False", quotedNotes[i % 5]);
        if (i + 1 < first + n) std::fputs("\r\n", out);
    }
}

}  // namespace bench
