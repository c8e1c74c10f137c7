/*
 * Takes Connect strings apart and masks the passwords in them. ParseConnect walks the items
 * between semicolons and settles where a DATABASE value ends by asking a callback which candidate
 * paths exist, so its result can depend on the file system. HidePasswords walks the text
 * separately, honouring quotes and braces, and copies whatever is not a password value unchanged.
 */
#include "platform/jet/seam/connect.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/jet/seam/ascii.h"

namespace jet {

ConnectInfo ParseConnect(const std::string& connect) {
    return ParseConnect(connect, [](const std::string& value, bool folder) {
        struct stat st;
        // A path that cannot be reached counts as absent, and so does a folder where a file is
        // wanted, or the reverse.
        return ::stat(value.c_str(), &st) == 0 && S_ISDIR(st.st_mode) == folder;
    });
}

ConnectInfo ParseConnect(const std::string& connect, const ConnectPathExists& exists) {
    ConnectInfo info;
    size_t semi = connect.find(';');
    // Without a semicolon the whole text is the type and the loop below does not run.
    info.type = AsciiLower(Trim(connect.substr(0, semi)));
    // Access stores the Connect of a link to a database with a password so.
    if (info.type == "ms access") info.type.clear();
    // The items follow each ';'; the DATABASE item spans [itemStart, valueEnd).
    size_t itemStart = std::string::npos, valueEnd = std::string::npos;
    for (size_t pos = semi; pos != std::string::npos;) {
        size_t next = connect.find(';', pos + 1);
        std::string part = connect.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        size_t eq = part.find('=');
        std::string key = eq == std::string::npos ? std::string() : AsciiLower(Trim(part.substr(0, eq)));
        // The key is empty when the item has no '=', so eq is a real position here. Unlike the
        // path, the password keeps its blanks.
        if (key == "pwd") info.password = part.substr(eq + 1);
        if (key == "database") {
            size_t valueStart = pos + 1 + eq + 1;
            itemStart = pos;
            valueEnd = next;
            info.database = Trim(part.substr(eq + 1));
            // Tries the value up to each later semicolon and then to the end of the text; the last
            // one that exists wins. With ";DATABASE=/a;b.db;PWD=x" and a file "/a;b.db", the value
            // grows from "/a" to "/a;b.db", and next moves to the semicolon before PWD, so "b.db"
            // is not read as an item. If no longer stretch exists, the short value stays,
            // unchecked.
            for (size_t end = next; end != std::string::npos;) {
                end = connect.find(';', end + 1);
                std::string longer = Trim(
                    connect.substr(valueStart, end == std::string::npos ? std::string::npos : end - valueStart));
                if (exists(longer, info.type == "text")) {
                    info.database = longer;
                    valueEnd = end;
                    next = end;
                }
            }
        }
        pos = next;
    }
    std::string rest = connect;
    // The cut takes the item's leading semicolon and leaves the one after it:
    // "text;DATABASE=/d;HDR=NO" becomes "text;HDR=NO".
    if (itemStart != std::string::npos)
        rest = connect.substr(0, itemStart) + (valueEnd == std::string::npos ? "" : connect.substr(valueEnd));
    if (rest.find_first_not_of("; \t") != std::string::npos) info.rest = rest;
    return info;
}

std::string HidePasswords(const std::string& connect) {
    std::string out;
    size_t pos = 0;
    while (pos < connect.size()) {
        size_t semi = connect.find(';', pos);
        size_t eq = connect.find('=', pos);
        // No '=' before the next semicolon: a bare word such as "ODBC;" is copied with its
        // separator, so it does not become part of the next key.
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            size_t end = semi == std::string::npos ? connect.size() : semi + 1;
            out += connect.substr(pos, end - pos);
            pos = end;
            continue;
        }
        std::string key = AsciiLower(Trim(connect.substr(pos, eq - pos)));
        // The value runs to the next ';' outside quotes, or outside the
        // braces of an ODBC value ("}}" inside them stands for one brace).
        size_t end = eq + 1;
        while (end < connect.size() && connect[end] == ' ') ++end;
        // A doubled closing mark is stepped over as part of the value. In PWD={a}};b};X=1 the
        // value ends at the brace after b, so the output is PWD=***;X=1 and nothing of the
        // password after the inner semicolon shows.
        if (end < connect.size() && (connect[end] == '"' || connect[end] == '\'' || connect[end] == '{')) {
            char q = connect[end] == '{' ? '}' : connect[end];
            for (++end; end < connect.size(); ++end) {
                if (connect[end] != q) continue;
                if (end + 1 < connect.size() && connect[end + 1] == q) ++end;
                else break;
            }
        }
        // An unclosed quote has run to the end of the text, so the rest counts as the value.
        end = connect.find(';', std::min(end, connect.size()));
        if (end == std::string::npos) end = connect.size();
        out += connect.substr(pos, eq + 1 - pos);
        if (key == "pwd" || key == "password" || key == "jet oledb:database password") out += "***";
        else out += connect.substr(eq + 1, end - eq - 1);
        if (end < connect.size()) out += ';';
        pos = end + 1;
    }
    return out;
}

}  // namespace jet
