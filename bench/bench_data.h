// Sample data for the benchmarks: N rows of six mixed fields (Japanese
// text, numbers, dates, Yes/No, memo text with tabs, quotes and line ends)
// in the tab-separated transfer format.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// The table's definition, in the engine's SQL.
inline const char* kCreateTable =
    "CREATE TABLE Rows (ID LONG, 名前 TEXT(40), 数量 LONG, 単価 DOUBLE, 日付 DATETIME, 有効 YESNO, 備考 MEMO)";

// Writes n rows (ids from first) as transfer text; quoted exactly as the
// library quotes.
inline void WriteRows(FILE* out, long first, long n) {
    static const char* names[] = {"山田 太郎", "佐藤 花子", "鈴木 一郎", "高橋 次郎", "田中 三郎"};
    static const char* notes[] = {"普通", "\"tab\there\"", "\"two\nlines\"", "\"\"\"quoted\"\"\"", ""};
    for (long i = first; i < first + n; ++i) {
        std::fprintf(out, "%ld\t%s %ld\t%ld\t%.2f\t%ld/%02ld/%02ld\t%s\t%s", i, names[i % 5], i % 1000, i % 97,
                     (i % 10000) / 7.0, 1990 + i % 30, 1 + i % 12, 1 + i % 28, (i % 2) ? "True" : "False",
                     notes[i % 5]);
        if (i + 1 < first + n) std::fputs("\r\n", out);
    }
}

}  // namespace bench
