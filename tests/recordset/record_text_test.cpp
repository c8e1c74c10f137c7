/*
 * Checks how records turn into text and back: lines of fixed-width or delimited fields for one
 * record, and the tab-separated transfer of a whole table. A test usually builds a MemoryEngine
 * from a field list, adds rows, opens it and calls the base text operation, then compares the
 * string or the stored cells. SetRecordText writes into a pending record, so AddNew or Edit comes
 * before it and Update after it. WriteAll sends the table through a temporary file, and RoundTrip
 * feeds that text to a second engine to show that writer and reader agree.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>

#include "tests/recordset/memory_engine.h"
#include "tests/recordset/test_support.h"

namespace {

// gtest's TempDir ends in a path separator, so the name can be appended directly.
std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

// Sizes the string from the file length and reads it in one call. An empty file skips the read and
// gives an empty string.
std::string ReadFile(const std::string& path) {
    CFile f(path.c_str(), CFile::modeRead);
    std::string s(static_cast<size_t>(f.GetLength()), '\0');
    if (!s.empty()) f.Read(s.data(), static_cast<UINT>(s.size()));
    return s;
}

// Returns the bytes WriteDelimitedText produced. An exception from the engine passes straight out,
// which the test of a closed engine relies on.
std::string WriteAll(MemoryEngine& e) {
    // ctest runs each test in a process of its own, side by side.
    std::string path = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                       std::to_string(getpid()) + ".txt";
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    e.WriteDelimitedText(&f);
    // Closed before the file is opened again, so that the second CFile sees everything written.
    f.Close();
    return ReadFile(path);
}

// Covers padding, cutting, trimming and the limits of the field range. Field Z has size 0 on
// purpose: it takes part in the line with no width of its own.
TEST(GetRecordText, FixedWidthAndTrimmed) {
    MemoryEngine e({{"A", 10, 5}, {"B", 10, 5}, {"C", 10, 5}, {"Z", 10, 0}});
    e.AddRow({"abc", "abcdefg", "", "zzz"});
    e.OpenTable();
    CString out("old");
    // The range -1, -1 means the whole record. "abc" is padded to 5, "abcdefg" is cut to 5, Null
    // becomes five blanks, and Z adds nothing after its separator.
    EXPECT_EQ(e.GetRecordText(out, "<", "|", ">", -1, -1, FALSE), CString("<abc  |abcde|     |>"));
    EXPECT_EQ(out, CString("<abc  |abcde|     |>"));
    // A last index one below the first is an empty range, not an error: prefix and suffix are
    // still written, with nothing between them. The old content of out is replaced.
    e.GetRecordText(out, "", ",", "", 2, 1, FALSE);
    EXPECT_EQ(out, CString(""));
    e.GetRecordText(out, "[", ",", "]", 2, 1, TRUE);
    EXPECT_EQ(out, CString("[]"));

    MemoryEngine t({{"A", 10, 10}});
    t.AddRow({"  a b \t  "});
    t.OpenTable();
    // Trimming takes the blanks at the end and stops at the tab; leading and inner blanks stay,
    // and the field width of 10 is not filled.
    t.GetRecordText(out, "", "", "", 0, 0, TRUE);
    EXPECT_EQ(out, CString("  a b \t"));
    // With one field, index 1 is past the end and -2 is not the whole-range mark. The pair 1, 0 is
    // refused although 2, 1 passed above: even an empty range needs a first index that exists.
    for (auto range : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-2, 0}, std::pair{0, -2}})
        EXPECT_EQ(ErrorCodeOf([&] { t.GetRecordText(out, "", "", "", range.first, range.second, TRUE); }),
                  RSERR_BAD_PARAMETER);
}

// Widths count bytes, not characters. The value is two double-byte characters, so a width of 3
// keeps the first whole and the lead byte of the second.
TEST(GetRecordText, CutsInsideDoubleByteCharactersByBytes) {
    CodePageScope cp(CP_SHIFT_JIS);
    MemoryEngine e({{"A", 10, 3}});
    e.AddRow({"\x8E\xD0\x88\xF5"});
    e.OpenTable();
    CString out;
    e.GetRecordText(out, "", "", "", 0, 0, FALSE);
    EXPECT_EQ(out, CString("\x8E\xD0\x88"));
}

// The header follows the same width rules as a record, so it lines up above the data: "Code" is
// padded to 6 and "LongName" cut to 4. The table has no rows, which shows that no current record
// is needed.
TEST(GetHeaderText, NamesFramedLikeValues) {
    MemoryEngine e({{"Code", 10, 6}, {"LongName", 10, 4}});
    e.OpenTable();
    CString out;
    e.GetHeaderText(out, "(", ";", ")", -1, -1, FALSE);
    EXPECT_EQ(out, CString("(Code  ;Long)"));
    // Trimmed output drops the widths altogether, so "LongName" comes out whole despite its size
    // of 4.
    e.GetHeaderText(out, "", "\t", "", -1, -1, TRUE);
    EXPECT_EQ(out, CString("Code\tLongName"));
    EXPECT_EQ(ErrorCodeOf([&] { e.GetHeaderText(out, "", "", "", 0, 2, TRUE); }), RSERR_BAD_PARAMETER);
    e.Close();
    // The range 0, 0 is valid here, so the code comes from the closed state alone.
    EXPECT_EQ(ErrorCodeOf([&] { e.GetHeaderText(out, "", "", "", 0, 0, TRUE); }), RSERR_NOT_OPEN);
}

// An empty separator selects the fixed-width reading, where the field sizes place the values. The
// line is "#", then 4, 3 and 5 bytes, then the line end; the padding blanks are taken off again,
// so the cells match.
TEST(SetRecordText, FixedWidthReadsBackWhatGetRecordTextWrote) {
    MemoryEngine e({{"A", 10, 4}, {"B", 10, 3}, {"C", 10, 5}});
    e.AddRow({"ab", "xyz", "12"});
    e.OpenTable();
    CString line;
    e.GetRecordText(line, "#", "", "\r\n", -1, -1, FALSE);
    e.AddNew();
    // Starts at field 0, since this operation does not accept -1 as the first index; -1 as the
    // last still means the last field.
    e.SetRecordText(line, "#", "", "\r\n", 0, -1);
    e.Update();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(e.Cell(1, i), e.Cell(0, i));

    // A text shorter than the widths sets what it holds, reading nothing past it.
    e.AddNew();
    // A takes the first four bytes, B gets the two that are left, and C finds none and stays Null
    // in the new record.
    e.SetRecordText("abcdxy", "", "", "", 0, -1);
    e.Update();
    EXPECT_EQ(e.Cell(2, 0), "abcd");
    EXPECT_EQ(e.Cell(2, 1), "xy");
    EXPECT_EQ(e.Cell(2, 2), "<null>");
}

TEST(SetRecordText, DelimitedPiecesAndTheirRules) {
    MemoryEngine e({{"A", 10, 9}, {"B", 10, 9}, {"C", 10, 9}});
    e.AddRow({"a0", "b0", "c0"});
    e.OpenTable();
    e.Edit();
    // The third piece loses its trailing blanks and keeps the inner one, giving "y y".
    e.SetRecordText("x\t   \ty y  ", "", "\t", "", 0, -1);  // blank piece: unchanged
    e.Update();
    EXPECT_EQ(e.Cell(0, 0), "x");
    EXPECT_EQ(e.Cell(0, 1), "b0");
    EXPECT_EQ(e.Cell(0, 2), "y y");

    e.Edit();
    e.SetRecordText("p\tq", "", "\t", "", 0, -1);  // fewer pieces than fields
    e.Update();
    EXPECT_EQ(e.Cell(0, 0), "p");
    EXPECT_EQ(e.Cell(0, 1), "q");
    EXPECT_EQ(e.Cell(0, 2), "y y");

    e.Edit();
    // The missing line end is noticed at the last field, after "m" and "n" were set but before "o"
    // was, so C keeps its old value.
    EXPECT_EQ(ErrorCodeOf([&] { e.SetRecordText("m\tn\to", "", "\t", "\r\n", 0, -1); }),
              RSERR_BAD_PARAMETER);
    e.Update();  // the fields before the check stay set in the buffer
    EXPECT_EQ(e.Cell(0, 0), "m");
    EXPECT_EQ(e.Cell(0, 1), "n");
    EXPECT_EQ(e.Cell(0, 2), "y y");

    e.Edit();
    // Prefix and suffix are removed before the pieces are stored, so C becomes "3" and not "3>".
    e.SetRecordText("<1,2,3>", "<", ",", ">", 0, -1);
    e.Update();
    EXPECT_EQ(e.Cell(0, 2), "3");
    e.Edit();
    // The text lacks the expected prefix. The next check gives -1 as the first index, which
    // GetRecordText accepts and this operation refuses.
    EXPECT_EQ(ErrorCodeOf([&] { e.SetRecordText("1,2,3", "<", ",", "", 0, -1); }), RSERR_BAD_PARAMETER);
    EXPECT_EQ(ErrorCodeOf([&] { e.SetRecordText("1", "", ",", "", -1, -1); }), RSERR_BAD_PARAMETER);
    // The refused calls leave the edit pending, so it has to be ended here.
    e.CancelUpdate();
}

// Works on the given text and the field sizes alone, so the table needs no rows. Widths 3, 4 and 2
// cut the text into a"b, two quotes with two blanks, and xy. The quoting marks come from the
// prefix, separator and terminator; the last string argument names the character to double inside
// a value.
TEST(FixedToDelimitedText, DoublesQuotesAndKeepsBlanks) {
    MemoryEngine e({{"A", 10, 3}, {"B", 10, 4}, {"C", 10, 2}});
    e.OpenTable();
    CString out;
    e.FixedToDelimitedText("a\"b\"\"  xy", out, "\"", "\",\"", "\"\r\n", "\"", 0, -1);
    EXPECT_EQ(out, CString("\"a\"\"b\",\"\"\"\"\"  \",\"xy\"\r\n"));
    // Stopping at field 1 of three keeps the separator after it, whereas the run to the last field
    // above ended without one.
    e.FixedToDelimitedText("abc1234", out, "", ";", "|", "\"", 0, 1);
    EXPECT_EQ(out, CString("abc;1234;|"));  // a separator before the terminator
    e.FixedToDelimitedText("a\"b", out, "", ";", "", "", 0, 0);  // no quote character
    EXPECT_EQ(out, CString("a\"b;"));
    EXPECT_EQ(ErrorCodeOf([&] { e.FixedToDelimitedText("x", out, "", "", "", "", -1, 0); }),
              RSERR_BAD_PARAMETER);
    // The text ends inside A, so B and C become empty pieces, and the separators before them are
    // still written.
    e.FixedToDelimitedText("ab", out, "", ";", "", "\"", 0, -1);  // shorter than the widths
    EXPECT_EQ(out, CString("ab;;"));
}

// The search for the quote character must step over whole double-byte characters. The single
// backslash after the pair is doubled and the trail byte is not: four bytes become five, where a
// plain byte scan would give six.
TEST(FixedToDelimitedText, SkipsTrailBytesThatLookLikeTheQuote) {
    CodePageScope cp(CP_SHIFT_JIS);
    MemoryEngine e({{"A", 10, 4}});
    e.OpenTable();
    CString out;
    // 0x83 0x5C is a double-byte character whose trail byte is '\'.
    e.FixedToDelimitedText("\x83\x5C\\x", out, "", "", "", "\\", 0, 0);
    EXPECT_EQ(out, CString("\x83\x5C\\\\x"));
}

TEST(WriteDelimitedText, TransferFormat) {
    MemoryEngine e({{"A", 10, 50}, {"B", 10, 50}});
    e.AddRow({"a", "b"});
    e.AddRow({"c", "d"});
    e.OpenTable();
    // Line ends stand between records, not after the last one.
    EXPECT_EQ(WriteAll(e), "a\tb\r\nc\td");
    // Writing moves the cursor through the table and leaves it at the end.
    EXPECT_TRUE(e.IsEOF());

    MemoryEngine q({{"A", 10, 50}, {"B", 10, 50}, {"C", 10, 50}});
    // A value is quoted when it holds a tab, CR or LF, or begins with a quote; quotes inside it
    // are then doubled. A quote in the middle alone, as in the third value, needs neither. Null in
    // the next row becomes an empty field.
    q.AddRow({"x\ty", "\"q\" me", "mid\"dle"});
    q.AddRow({"", "line\nend", "cr\ronly"});
    q.OpenTable();
    EXPECT_EQ(WriteAll(q), "\"x\ty\"\t\"\"\"q\"\" me\"\tmid\"dle\r\n\t\"line\nend\"\t\"cr\ronly\"");
}

// An open table without rows is a normal case and gives an empty file, while a closed engine is an
// error.
TEST(WriteDelimitedText, EmptySourceWritesNothingAndRaisesNothing) {
    MemoryEngine e({{"A", 10, 5}});
    e.OpenTable();
    EXPECT_EQ(WriteAll(e), "");
    e.Close();
    EXPECT_EQ(ErrorCodeOf([&] { WriteAll(e); }), RSERR_NOT_OPEN);
}

TEST(AppendDelimitedText, LinesBecomeRecords) {
    MemoryEngine e({{"A", 10, 50}, {"B", 10, 50}});
    e.OpenTable();
    // Four lines, ended by CRLF, LF, a lone CR and the end of the text. The empty first field of
    // the third line becomes Null.
    e.AppendDelimitedText("1\t2\r\n3\t4\t5\n\t6\r7");
    ASSERT_EQ(e.m_rows.size(), 4u);
    EXPECT_EQ(e.Cell(0, 1), "2");
    EXPECT_EQ(e.Cell(1, 1), "4");  // the extra field is dropped
    EXPECT_EQ(e.Cell(2, 0), "<null>");
    EXPECT_EQ(e.Cell(2, 1), "6");
    EXPECT_EQ(e.Cell(3, 0), "7");  // a lone CR ends the line and loses nothing

    MemoryEngine only({{"A", 10, 5}});
    only.OpenTable();
    // One line end makes one record of Nulls, with no further record after it. Empty text makes
    // none.
    only.AppendDelimitedText("\r\n");
    ASSERT_EQ(only.m_rows.size(), 1u);
    EXPECT_EQ(only.Cell(0, 0), "<null>");
    only.AppendDelimitedText("");
    EXPECT_EQ(only.m_rows.size(), 1u);

    MemoryEngine quoted({{"A", 10, 50}});
    quoted.OpenTable();
    // The outer quotes go and the doubled inner one becomes single.
    quoted.AppendDelimitedText("\"x\"\"y\"");
    EXPECT_EQ(quoted.Cell(0, 0), "x\"y");
}

// Field A of the second line is already in the buffer when the open quote in B is found, which is
// why the later Update can store "k".
TEST(AppendDelimitedText, MissingClosingQuoteIsAnErrorAndKeepsEarlierRecords) {
    MemoryEngine e({{"A", 10, 50}, {"B", 10, 50}});
    e.OpenTable();
    EXPECT_EQ(ErrorCodeOf([&] { e.AppendDelimitedText("1\t2\r\nk\t\"open"); }), RSERR_BAD_PARAMETER);
    ASSERT_EQ(e.m_rows.size(), 1u);
    // The record being added stays pending: neither saved nor cancelled.
    EXPECT_EQ(e.m_calls.back(), "AddNew");
    e.Update();
    EXPECT_EQ(e.Cell(1, 0), "k");
}

// Each line is saved on its own. With the second Update set to fail, "a" is stored, "b" raises the
// engine's code and text unchanged, and "c" is not reached.
TEST(AppendDelimitedText, EngineErrorsPassOnAndEarlierRecordsStay) {
    MemoryEngine e({{"A", 10, 50}});
    e.m_failUpdateAt = 1;
    e.OpenTable();
    CString description;
    EXPECT_EQ(ErrorCodeOf([&] { e.AppendDelimitedText("a\r\nb\r\nc"); }, &description), 3022);
    EXPECT_EQ(description, CString("Duplicate value."));
    EXPECT_EQ(e.m_rows.size(), 1u);
}

// What WriteDelimitedText writes, AppendDelimitedText reads back the same,
// for non-empty values holding any bytes of the code page.
void RoundTrip(UINT codePage, const std::vector<std::string>& alphabet, unsigned seed) {
    CodePageScope cp(codePage);
    MemoryEngine source({{"A", 10, 255}, {"B", 12, 0}, {"C", 10, 255}});
    std::mt19937 rng(seed);
    for (int r = 0; r < 300; ++r) {
        std::vector<std::string> row;
        for (int f = 0; f < 3; ++f) {
            std::string v;
            // From 1 to 8 pieces, so no value is empty: AddRow would store an empty one as Null.
            int len = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < len; ++k) v += alphabet[rng() % alphabet.size()];
            row.push_back(v);
        }
        source.AddRow(row);
    }
    source.OpenTable();
    std::string text = WriteAll(source);
    MemoryEngine target(source.m_fields);
    target.OpenTable();
    target.AppendDelimitedText(text.c_str());
    // Stops here on a mismatch, since the loop below indexes both tables by the source's row
    // count.
    ASSERT_EQ(target.m_rows.size(), source.m_rows.size());
    for (size_t r = 0; r < source.m_rows.size(); ++r)
        for (size_t f = 0; f < 3; ++f)
            ASSERT_EQ(target.Cell(r, f), source.Cell(r, f)) << "row " << r << " field " << f;
}

TEST(DelimitedTransfer, RoundTripsEveryValueUnderUtf8) {
    // Quotes, tabs and both line-end characters are pieces of their own, so random order also puts
    // them at the start, at the end and next to each other.
    RoundTrip(CP_UTF8, {"a", " ", "\t", "\r", "\n", "\"", "\"\"", "\\", "社", "員", "ｱ", "\r\n"}, 1);
}

TEST(DelimitedTransfer, RoundTripsEveryValueUnderShiftJis) {
    // Several pairs have a trail byte that could pass for an ASCII character. In the last one it
    // equals the quote, so writer and reader must class that byte alike or a field would end in
    // the wrong place.
    RoundTrip(CP_SHIFT_JIS,
              {"a", "\t", "\r", "\n", "\"", "\x95\x5C", "\x83\x74", "\x8E\xD0", "\xB1", "\x81\x40",
               "\x88\x22" /* invalid pair: lead byte before a quote */},
              2);
}

}  // namespace
