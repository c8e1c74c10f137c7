/*
 * Turns a text file into typed fields and, when loading, into rows of a temporary SQLite table.
 * Field listing and loading take the same path: check the file, settle its form from the options
 * and Schema.ini, decode the whole text to UTF-8, then derive the fields from described columns,
 * the header and a scan of rows. The form has to come before the decoding because it names the
 * character set. Loading then reads the decoded text again from the start with a second record
 * reader, so both passes must treat the header row alike.
 */
#include "platform/jet/text/text_isam.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/jet/seam/ascii.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/codepage/codepage.h"
#include "platform/codepage/cp932.h"
#include "platform/codepage/utf8.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/sql_translate.h"
#include "platform/oleaut/olelocale.h"
#include "platform/oleaut/vardate.h"

namespace jet {
namespace {

std::string Lower(std::string s) { return jet::AsciiLower(std::move(s)); }
using jet::Trim;

// Does not return, so callers can use it as a plain statement in the middle of parsing. The text
// after the standard message names the file at fault, which may be Schema.ini instead of the data
// file.
[[noreturn]] void Malformed(const std::string& path, const std::string& what) {
    throw JetError(kErrExternalFormat, Message(kErrExternalFormat) + " (" + path + ": " + what + ")");
}

using ColumnSpec = TextColumn;
using TextForm = TextLayout;

std::string JoinPath(const std::string& folder, const std::string& file) {
    if (folder.empty()) return file;
    return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// The Schema.ini of the folder, found without regard to letter case.
std::string FindSchemaIni(const std::string& folder) {
    // An empty folder means the current directory, in step with JoinPath, which then returns the
    // bare file name. A folder that cannot be opened counts as one without a Schema.ini; a missing
    // data file is reported by ReadChecked.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        if (Lower(e->d_name) == "schema.ini") {
            found = JoinPath(folder, e->d_name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Looks the word up without regard to case and leaves both outputs untouched when it is unknown.
// The size is the default for the type: "Text" gives 255 until a Width replaces it, and the memo
// types give 0.
bool ParseType(const std::string& word, short* type, long* size) {
    static const std::map<std::string, std::pair<short, long>> types = {
        {"bit", {kBoolean, 1}},     {"byte", {kByte, 1}},        {"short", {kInteger, 2}},
        {"integer", {kInteger, 2}}, {"long", {kLong, 4}},        {"currency", {kCurrency, 8}},
        {"single", {kSingle, 4}},   {"double", {kDouble, 8}},    {"float", {kDouble, 8}},
        {"datetime", {kDate, 8}},   {"date", {kDate, 8}},        {"text", {kText, 255}},
        {"char", {kText, 255}},     {"memo", {kMemo, 0}},        {"longchar", {kMemo, 0}},
    };
    auto it = types.find(Lower(word));
    if (it == types.end()) return false;
    *type = it->second.first;
    *size = it->second.second;
    return true;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A fixed-width form needs its columns and their widths; where names what
// describes the file.
TextForm CheckedFixed(TextForm form, const std::string& where) {
    // Without a positive width the reader could not tell where a column ends, so such a form is
    // refused before any record is read. Other formats pass through unchanged, with or without
    // columns.
    if (form.format == TextForm::kFixed) {
        for (const auto& c : form.columns)
            if (c.width <= 0) Malformed(where, "a fixed-width column needs a Width");
        if (form.columns.empty()) Malformed(where, "a fixed-width file needs its columns");
    }
    return form;
}

// Sets the format of a Format (Schema.ini) or FMT (Connect) value; false
// when it is not one. A plain "Delimited" is comma-separated.
bool SetFormat(const std::string& value, TextForm* form) {
    std::string lv = Lower(value);
    if (lv == "csvdelimited" || lv == "delimited") form->format = TextForm::kCsv, form->delimiter = ',';
    else if (lv == "tabdelimited") form->format = TextForm::kTab, form->delimiter = '\t';
    else if (lv == "fixedlength") form->format = TextForm::kFixed;
    else if (lv.compare(0, 10, "delimited(") == 0 && value.size() == 12 && value[11] == ')' && value[10] != '"')
        form->format = TextForm::kDelimited, form->delimiter = value[10];
    else return false;
    return true;
}

// The form of a file, from its Schema.ini section: the section of the file
// itself, however the link spells its name (name, name#txt, name.txt).
// A saved layout in the options replaces the section; the options' layout
// gives what the section does not say.
TextForm ReadTextForm(const std::string& folder, const std::string& linkedName, const TextOptions& options) {
    const std::string fileName = FileNameOf(TextFilePath(folder, linkedName));
    TextForm form = options.layout;
    // A saved layout never looks at Schema.ini. For other links the section is laid over the
    // options, so a Connect with HDR=No still counts when the section has no ColNameHeader.
    std::string ini = options.saved ? "" : FindSchemaIni(folder);
    if (ini.empty()) return CheckedFixed(std::move(form), JoinPath(folder, fileName));
    std::ifstream in(ini);
    std::string line, section;
    bool inSection = false;
    // Keyed by number so that the columns come out in numeric order wherever they stand in the
    // section: Col10 follows Col2. A repeated number keeps the last value, and a gap in the
    // numbers leaves no empty column.
    std::map<int, std::string> cols;
    static const char* known[] = {"format", "colnameheader", "maxscanrows", "characterset", "textdelimiter",
                                  "datetimeformat", "decimalsymbol", "numberdigits", "numberleadingzeros",
                                  "currencysymbol", "currencyposformat", "currencydigits", "currencynegformat",
                                  "currencythousandsymbol", "currencydecimalsymbol", nullptr};
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            section = Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // Compares with the resolved file name, so a link to orders#txt finds [orders.txt].
            // Lines of other sections, and lines before the first section, are passed over without
            // being checked.
            inSection = section == Lower(fileName);
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) Malformed(ini, "no '=' in \"" + line + "\" of [" + fileName + "]");
        std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        // Needs at least one digit after "col" and nothing but digits, which keeps ColNameHeader
        // out of this branch. Columns are only collected here and are parsed once the whole file
        // has been read.
        if (key.size() > 3 && key.compare(0, 3, "col") == 0 &&
            key.find_first_not_of("0123456789", 3) == std::string::npos) {
            cols[std::atoi(key.c_str() + 3)] = value;
            continue;
        }
        bool isKnown = false;
        for (const char** k = known; *k; ++k) isKnown |= key == *k;
        // An unknown key in this file's section stops the read instead of being ignored, so a
        // misspelled setting cannot quietly change how the data is understood.
        if (!isKnown) throw JetError(kErrIsamNotFound, "Unknown key '" + Trim(line.substr(0, eq)) +
                                                           "' in section [" + fileName + "] of " + ini + ".");
        std::string lv = Lower(value);
        if (key == "format") {
            if (!SetFormat(value, &form)) throw JetError(kErrIsamNotFound, "Unknown Format '" + value + "' in " + ini + ".");
        } else if (key == "colnameheader") {
            form.header = lv == "true" || lv == "yes" || lv == "1";
        } else if (key == "maxscanrows") {
            form.maxScanRows = std::atol(value.c_str());
        } else if (key == "characterset") {
            form.charset = value;
        } else if (key == "textdelimiter") {
            // "none" turns quoting off, an empty value means the double quote, and otherwise only
            // the first character counts.
            form.quote = lv == "none" ? 0 : value.empty() ? '"' : value[0];
        }
    }
    for (const auto& c : cols) {
        // Name Type [Width n]; a name with blanks is quoted.
        std::string v = c.second;
        ColumnSpec col;
        size_t pos = 0;
        // For "First Name" Text Width 20 the closing quote is at index 11, the name is the ten
        // characters between, and the rest is parsed from index 12. An unquoted name ends at the
        // first blank; with no blank the whole value is the name and the type stays the default
        // text.
        if (!v.empty() && v[0] == '"') {
            size_t close = v.find('"', 1);
            if (close == std::string::npos) Malformed(ini, "unterminated name in Col" + std::to_string(c.first));
            col.name = v.substr(1, close - 1);
            pos = close + 1;
        } else {
            pos = v.find(' ');
            col.name = v.substr(0, pos);
        }
        std::istringstream rest(pos == std::string::npos ? "" : v.substr(pos));
        std::string word;
        if (rest >> word) {
            if (!ParseType(word, &col.type, &col.size))
                Malformed(ini, "unknown type '" + word + "' in Col" + std::to_string(c.first));
            while (rest >> word) {
                if (Lower(word) == "width" && rest >> word) {
                    col.width = std::atol(word.c_str());
                    // For a text column the width is also the field size, so Width 20 makes a text
                    // field of 20. Other types keep the size of their type and use the width only
                    // for cutting fixed-width lines.
                    if (col.type == kText) col.size = col.width;
                }
            }
        }
        form.columns.push_back(col);
    }
    return CheckedFixed(std::move(form), ini);
}

// The file's text as UTF-8, checked against the declared character set.
std::string DecodeFile(const std::string& path, const std::string& charset) {
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string cs = Lower(charset);
    UINT cp;
    if (cs == "ansi" || cs == "oem") cp = GetACP();
    else if (cs == "utf-8" || cs == "utf8" || cs == "65001" || cs == "unicode") cp = CP_UTF8;
    else if (cs == "932" || cs == "shift_jis" || cs == "sjis") cp = CP_SHIFT_JIS;
    else cp = static_cast<UINT>(std::atoi(cs.c_str()));
    if (cp == CP_UTF8) {
        // A byte order mark left in place would become part of the first header name or the first
        // value.
        if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
        std::u16string check;
        if (!utf8::Decode(raw, &check, true)) Malformed(path, "text is not valid UTF-8");
        return raw;
    }
    // The test is on the resolved code page, so "ANSI" on a system whose code page is 932 takes
    // this branch as well. The text goes through UTF-16 on its way to UTF-8.
    if (cp == CP_SHIFT_JIS) {
        std::u16string wide;
        if (!cp932::Decode(raw, &wide, true)) Malformed(path, "text is not valid in code page 932");
        std::string out;
        utf8::Encode(wide, &out);
        return out;
    }
    // atoi gives 0 for a name that is not a number, which separates an unknown word from a
    // numbered code page handed to iconv, such as 1252 as "CP1252".
    if (cp == 0) throw JetError(kErrIsamNotFound, "Unknown CharacterSet '" + charset + "' for " + path + ".");
    std::string name = "CP" + std::to_string(cp);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw JetError(kErrIsamNotFound, "Unknown CharacterSet '" + charset + "' for " + path + ".");
    // Leaves room for four output bytes for each input byte, so one iconv call converts the whole
    // text. The unused tail is cut off afterwards.
    std::string out(raw.size() * 4 + 16, '\0');
    char* pin = raw.data();
    char* pout = out.data();
    size_t inLeft = raw.size(), outLeft = out.size();
    size_t r = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) Malformed(path, "text is not valid in code page " + std::to_string(cp));
    out.resize(out.size() - outLeft);
    return out;
}

// Splits the text into records of fields.
class RecordReader {
public:
    // Keeps references to the text and the form, so both must outlive the reader. The path is
    // copied and serves only the error messages.
    RecordReader(const std::string& text, const TextForm& form, const std::string& path)
        : text_(text), form_(form), path_(path) {}

    // Answers false only at the end of the text, so a final line break yields no extra record. The
    // two vectors are refilled in step: present tells a missing value from an empty one. With the
    // comma format, a,,"" gives three fields with present 1, 0, 1, and a text column then stores
    // NULL for the second and an empty string for the third.
    bool Next(std::vector<std::string>* fields, std::vector<char>* present) {
        fields->clear();
        present->clear();
        if (pos_ >= text_.size()) return false;
        ++line_;
        if (form_.format == TextForm::kFixed) {
            size_t end = text_.find('\n', pos_);
            std::string line = text_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
            pos_ = end == std::string::npos ? text_.size() : end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Widths and starts count characters, not the bytes of their
            // UTF-8 form: where each character of the line starts.
            std::vector<size_t> starts;
            // Continuation bytes of UTF-8 have the form 10xxxxxx and start no character. For a
            // line of é, 1, blank, 4, 5 the starts are 0, 2, 3, 4, 5; widths 3 and 2 then cut
            // bytes 0 to 3 and 4 to 5, giving "é1" and "45".
            for (size_t i = 0; i < line.size(); ++i)
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
            auto byteAt = [&](size_t ch) { return ch < starts.size() ? starts[ch] : line.size(); };
            size_t at = 0;
            for (const auto& c : form_.columns) {
                // An explicit start moves the position, and later columns without one continue
                // from the end of this column. A position beyond the line maps to its end, so a
                // short line gives absent values instead of an error.
                if (c.start >= 0) at = static_cast<size_t>(c.start);
                size_t from = byteAt(at), to = byteAt(at + static_cast<size_t>(c.width));
                std::string piece = line.substr(from, to - from);
                at += static_cast<size_t>(c.width);
                piece = Trim(piece);
                present->push_back(!piece.empty());
                fields->push_back(piece);
            }
            return true;
        }
        for (;;) {
            std::string value;
            bool quoted = false;
            // A quote opens a quoted value only as the very first character of the field. In 5"
            // pipe it is ordinary text.
            if (form_.quote && pos_ < text_.size() && text_[pos_] == form_.quote) {
                quoted = true;
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size())
                        Malformed(path_, "line " + std::to_string(line_) + ": a quoted value has no closing quote");
                    char c = text_[pos_];
                    if (c == form_.quote) {
                        // A doubled quote stands for one: "a ""b""" reads as a "b". Delimiters and
                        // line breaks inside the quotes belong to the value, so one record may
                        // span several lines.
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == form_.quote) {
                            value += c;
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    if (c == '\n') ++line_;
                    value += c;
                    ++pos_;
                }
            }
            while (pos_ < text_.size() && text_[pos_] != form_.delimiter && text_[pos_] != '\n' &&
                   text_[pos_] != '\r') {
                // After the closing quote only white space may come before the delimiter or line
                // end, and it is dropped.
                if (quoted && !std::isspace(static_cast<unsigned char>(text_[pos_])))
                    Malformed(path_, "line " + std::to_string(line_) + ": text after a closing quote");
                if (!quoted) value += text_[pos_];
                ++pos_;
            }
            // Blanks inside quotes are kept. With a blank as the delimiter there is no trimming.
            if (!quoted && form_.delimiter != ' ') value = Trim(value);
            present->push_back(quoted || !value.empty());
            fields->push_back(value);
            // A delimiter always promises another field, even at the end of the text: "a," gives
            // two fields, the second absent.
            if (pos_ < text_.size() && text_[pos_] == form_.delimiter) {
                ++pos_;
                continue;
            }
            // Takes CR LF as one line end; either character alone also ends the record.
            if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
            return true;
        }
    }

private:
    const std::string& text_;
    const TextForm& form_;
    std::string path_;
    size_t pos_ = 0;
    long line_ = 0;
};

bool LooksLong(const std::string& v) {
    if (v.empty() || v.size() > 10) return false;
    size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    long long n = std::atoll(v.c_str());
    // Digits alone do not make a Long. 3000000000 is beyond 2147483647, so it is refused here and
    // Describe takes it as a double.
    return n >= INT32_MIN && n <= INT32_MAX;
}

bool LooksDouble(const std::string& v) {
    if (v.empty()) return false;
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    // The whole text must be consumed and end in a digit, which shuts out words that strtod
    // accepts, such as "inf" and "nan", and also "5.".
    return end && *end == 0 && std::isdigit(static_cast<unsigned char>(v.back()));
}

bool ParseDate(const std::string& v, DATE* out) {
    std::u16string w;
    utf8::Decode(v, &w, false);
    // The user's locale comes first, so a date that both locales accept is read in the user's
    // order of day and month. US English is tried only when that fails.
    if (SUCCEEDED(oleaut::ParseDateText(w, *FindOleLocale(LOCALE_USER_DEFAULT), out))) return true;
    return SUCCEEDED(oleaut::ParseDateText(w, *FindOleLocale(LANG_LCID_EN_US), out));
}

bool LooksDate(const std::string& v) {
    // Guards only the guessing of types. A column declared as a date goes to ParseDate directly,
    // without needing one of these separators.
    if (v.find_first_of("/-:") == std::string::npos) return false;
    DATE d;
    return ParseDate(v, &d);
}

struct Layout {
    TextForm form;
    std::vector<FieldInfo> fields;
    std::vector<size_t> columnOf;  // each field's place in a record (skipped columns have none)
};

// Derives the fields in order. A described column gives name, type and size; past those, the
// header gives the name and the scanned values the type. The first records are consumed here by a
// local reader, so loading needs a reader of its own.
Layout Describe(const std::string& path, TextForm textForm, const std::string& text) {
    Layout layout;
    layout.form = std::move(textForm);
    const TextForm& form = layout.form;
    RecordReader reader(text, form, path);
    std::vector<std::string> row;
    std::vector<char> present;
    std::vector<std::string> names;
    if (form.header && form.format != TextForm::kFixed && reader.Next(&row, &present)) names = row;
    // Column types: from Schema.ini, else guessed from the scanned rows.
    size_t width = std::max(names.size(), form.columns.size());
    std::vector<int> kind;  // 0 nothing seen, 1 long, 2 double, 3 date, 4 text
    std::vector<size_t> longest;
    long scanned = 0;
    // A limit of 0 scans every record. Values after the limit have no say in the types: if 25 rows
    // make a column Long, a later "n/a" is loaded as NULL.
    while ((form.maxScanRows == 0 || scanned < form.maxScanRows) && reader.Next(&row, &present)) {
        ++scanned;
        // A record longer than the header widens the table: two names and a scanned row of four
        // values add F3 and F4.
        if (row.size() > width) width = row.size();
        kind.resize(width, 0);
        longest.resize(width, 0);
        for (size_t i = 0; i < row.size(); ++i) {
            if (!present[i]) continue;
            longest[i] = std::max(longest[i], row[i].size());
            int k = LooksLong(row[i]) ? 1 : LooksDouble(row[i]) ? 2 : LooksDate(row[i]) ? 3 : 4;
            // Long and double together give double, and any other mixture gives text, which then
            // stays text. So 12 and 3.5 make a double column, while 12 and 1/2/2020 make a text
            // column.
            if (kind[i] == 0) kind[i] = k;
            else if (kind[i] != k) kind[i] = (kind[i] <= 2 && k <= 2) ? 2 : 4;
        }
    }
    kind.resize(width, 0);
    longest.resize(width, 0);
    for (size_t i = 0; i < width; ++i) {
        FieldInfo f;
        // A skipped column still fills a place in each record, so field and record positions drift
        // apart. With the second of three columns skipped, columnOf is 0, 2.
        if (i < form.columns.size() && form.columns[i].skip) continue;
        if (i < form.columns.size()) {
            f.name = form.columns[i].name;
            f.type = form.columns[i].type;
            f.size = form.columns[i].size;
        } else {
            // An empty header name is replaced by its 1-based position: ID,,Name gives ID, F2,
            // Name.
            f.name = i < names.size() && !names[i].empty() ? names[i] : std::string("F").append(std::to_string(i + 1));
            switch (kind[i]) {
                case 1: f.type = kLong, f.size = 4; break;
                case 2: f.type = kDouble, f.size = 8; break;
                case 3: f.type = kDate, f.size = 8; break;
                // Also covers a column with no value in the scanned rows, which becomes text of
                // 255. Lengths are counted in UTF-8 bytes.
                default:
                    f.type = longest[i] > 255 ? kMemo : kText;
                    f.size = f.type == kMemo ? 0 : 255;
            }
        }
        layout.fields.push_back(f);
        layout.columnOf.push_back(i);
    }
    // Reached when the text holds nothing to make a column of, for example only a byte order mark,
    // which passes the size test of ReadChecked.
    if (layout.fields.empty()) throw JetError(kErrEmptyTextFile, Message(kErrEmptyTextFile));
    return layout;
}

// Sets path before testing, and the callers use that rather than the result. A directory of this
// name counts as a missing file.
std::string ReadChecked(const std::string& folder, const std::string& fileName, std::string* path) {
    *path = TextFilePath(folder, fileName);
    struct stat st;
    if (::stat(path->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) Fail(kErrObjectNotFound, fileName);
    if (st.st_size == 0) throw JetError(kErrEmptyTextFile, Message(kErrEmptyTextFile));
    return *path;
}

// Picks the SQLite storage that matches the binding in LoadTextTable: whole numbers and booleans
// as integers, dates as the floating-point DATE value.
const char* Declaration(short type) {
    switch (type) {
        case kBoolean: case kByte: case kInteger: case kLong: return "INTEGER";
        case kCurrency: case kSingle: case kDouble: case kDate: return "REAL";
        default: return "TEXT";
    }
}

}  // namespace

std::string TextFilePath(const std::string& folder, const std::string& fileName) {
    // The # signs are turned into dots before the extension is looked for, so orders#csv becomes
    // orders.csv and does not get .txt added.
    std::string file = fileName;
    for (auto& c : file)
        if (c == '#') c = '.';
    if (file.find('.') == std::string::npos) file += ".txt";
    return JoinPath(folder, file);
}

TextOptions TextOptionsOfConnect(const std::string& connect) {
    TextOptions options;
    // Begins at the first semicolon, so the leading "Text" is never read as an option.
    // Text;HDR=No;DATABASE=/data sets header to false and ignores the rest. A later repeat of a
    // key wins.
    for (size_t pos = connect.find(';'); pos != std::string::npos;) {
        size_t next = connect.find(';', pos + 1);
        std::string part = connect.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        pos = next;
        size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Lower(Trim(part.substr(0, eq)));
        std::string value = Trim(part.substr(eq + 1));
        if (key == "fmt") {
            if (!SetFormat(value, &options.layout))
                throw JetError(kErrIsamNotFound, "Unknown FMT '" + value + "' in the link's Connect.");
        } else if (key == "hdr") {
            std::string lv = Lower(value);
            options.layout.header = lv == "yes" || lv == "true" || lv == "1";
        } else if (key == "characterset" && !value.empty()) {
            options.layout.charset = value;
        }
    }
    return options;
}

std::vector<FieldInfo> TextTableFields(const std::string& folder, const std::string& fileName,
                                       const TextOptions& options) {
    std::string path;
    ReadChecked(folder, fileName, &path);
    TextForm form = ReadTextForm(folder, FileNameOf(path), options);
    // The whole file is decoded even though only the fields are wanted, so invalid text fails here
    // just as it does on loading.
    std::string text = DecodeFile(path, form.charset);
    return Describe(path, std::move(form), text).fields;
}

std::vector<FieldInfo> LoadTextTable(sqlite3* db, const std::string& folder, const std::string& fileName,
                                     const std::string& tempTable, const TextOptions& options) {
    std::string path;
    ReadChecked(folder, fileName, &path);
    TextForm form = ReadTextForm(folder, FileNameOf(path), options);
    std::string text = DecodeFile(path, form.charset);
    Layout layout = Describe(path, form, text);
    std::string ddl = "CREATE TEMP TABLE " + QuoteName(tempTable) + " (";
    std::string insert = "INSERT INTO temp." + QuoteName(tempTable) + " VALUES (";
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldInfo& f = layout.fields[i];
        // The declared type carries the field type and size: "TEXT JET10_255".
        ddl += (i ? ", " : "") + QuoteName(f.name) + " " + Declaration(f.type) + " JET" +
               std::to_string(f.type) + "_" + std::to_string(f.size);
        insert += i ? ", ?" : "?";
    }
    ddl += ")";
    insert += ")";
    auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw JetError(3000, Message(3000, sqlite3_errmsg(db)));
    };
    exec(ddl);
    // The savepoint makes all inserts one unit, also inside a transaction that is already open,
    // and spares a commit for each row. The table is created before it, so undoing the load takes
    // both a rollback and a drop.
    exec("SAVEPOINT textload");
    sqlite3_stmt* stmt = nullptr;
    try {
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw JetError(3000, Message(3000, sqlite3_errmsg(db)));
        RecordReader reader(text, layout.form, path);
        std::vector<std::string> row;
        std::vector<char> present;
        // Must use the same condition as Describe; otherwise the header would be loaded as data or
        // the first data row lost.
        if (form.header && form.format != TextForm::kFixed) reader.Next(&row, &present);
        while (reader.Next(&row, &present)) {
            if (row.size() == 1 && !present[0]) continue;  // a blank line
            for (size_t i = 0; i < layout.fields.size(); ++i) {
                int idx = static_cast<int>(i + 1);
                size_t at = layout.columnOf[i];
                // A record shorter than the table gives NULL for the missing fields, and values
                // past the last field are left out. NULL has to be bound explicitly, because
                // sqlite3_reset keeps the bindings of the row before.
                if (at >= row.size() || !present[at]) {
                    CheckBind(sqlite3_bind_null(stmt, idx));
                    continue;
                }
                const std::string& v = row[at];
                switch (layout.fields[i].type) {
                    // True is stored as -1. A word that is neither true nor false becomes NULL, as
                    // do unreadable numbers and dates below, so one bad value does not stop the
                    // load.
                    case kBoolean: {
                        std::string l = Lower(v);
                        if (l == "true" || l == "yes" || l == "-1" || l == "1" || l == "on")
                            CheckBind(sqlite3_bind_int(stmt, idx, -1));
                        else if (l == "false" || l == "no" || l == "0" || l == "off")
                            CheckBind(sqlite3_bind_int(stmt, idx, 0));
                        else
                            CheckBind(sqlite3_bind_null(stmt, idx));
                        break;
                    }
                    case kByte: case kInteger: case kLong:
                        if (LooksLong(v)) CheckBind(sqlite3_bind_int64(stmt, idx, std::atoll(v.c_str())));
                        else CheckBind(sqlite3_bind_null(stmt, idx));
                        break;
                    case kCurrency: case kSingle: case kDouble:
                        if (LooksDouble(v)) CheckBind(sqlite3_bind_double(stmt, idx, std::strtod(v.c_str(), nullptr)));
                        else CheckBind(sqlite3_bind_null(stmt, idx));
                        break;
                    case kDate: {
                        DATE d;
                        if (ParseDate(v, &d)) CheckBind(sqlite3_bind_double(stmt, idx, d));
                        else CheckBind(sqlite3_bind_null(stmt, idx));
                        break;
                    }
                    default:
                        // SQLite makes its own copy of the bytes, since the row's strings are
                        // cleared for the next record while the binding remains.
                        CheckBind(sqlite3_bind_text64(stmt, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
                }
            }
            if (sqlite3_step(stmt) != SQLITE_DONE) throw JetError(3000, Message(3000, sqlite3_errmsg(db)));
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        exec("RELEASE textload");
    } catch (...) {
        sqlite3_finalize(stmt);
        // ROLLBACK TO undoes the rows but leaves the savepoint open, hence the RELEASE. Results
        // are ignored so that the first error is the one passed on.
        sqlite3_exec(db, "ROLLBACK TO textload; RELEASE textload", nullptr, nullptr, nullptr);
        sqlite3_exec(db, ("DROP TABLE IF EXISTS temp." + QuoteName(tempTable)).c_str(), nullptr, nullptr, nullptr);
        throw;
    }
    return layout.fields;
}

}  // namespace jet
