#include "platform/jet/seam/connect.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/jet/seam/ascii.h"

namespace jet {

ConnectInfo ParseConnect(const std::string& connect) {
    ConnectInfo info;
    size_t semi = connect.find(';');
    info.type = AsciiLower(Trim(connect.substr(0, semi)));
    // Access stores the Connect of a link to a database with a password so.
    if (info.type == "ms access") info.type.clear();
    if (semi == std::string::npos) return info;
    size_t pos = semi + 1;
    while (pos <= connect.size()) {
        size_t next = connect.find(';', pos);
        std::string part = connect.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        size_t eq = part.find('=');
        if (eq != std::string::npos && AsciiLower(Trim(part.substr(0, eq))) == "pwd") info.password = part.substr(eq + 1);
        if (eq != std::string::npos && AsciiLower(Trim(part.substr(0, eq))) == "database") {
            info.database = Trim(part.substr(eq + 1));
            // A file name may hold ";": the value then runs on to the
            // longest stretch that names an existing file (a folder for
            // text files).
            for (size_t end = next; end != std::string::npos;) {
                end = connect.find(';', end + 1);
                std::string longer = Trim(connect.substr(pos + eq + 1, end == std::string::npos ? std::string::npos
                                                                                                : end - pos - eq - 1));
                struct stat st;
                if (::stat(longer.c_str(), &st) == 0 && S_ISDIR(st.st_mode) == (info.type == "text")) {
                    info.database = longer;
                    next = end;
                }
            }
        }
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return info;
}

std::string HidePasswords(const std::string& connect) {
    std::string out;
    size_t pos = 0;
    while (pos < connect.size()) {
        size_t semi = connect.find(';', pos);
        size_t eq = connect.find('=', pos);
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
        if (end < connect.size() && (connect[end] == '"' || connect[end] == '\'' || connect[end] == '{')) {
            char q = connect[end] == '{' ? '}' : connect[end];
            for (++end; end < connect.size(); ++end) {
                if (connect[end] != q) continue;
                if (end + 1 < connect.size() && connect[end + 1] == q) ++end;
                else break;
            }
        }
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
