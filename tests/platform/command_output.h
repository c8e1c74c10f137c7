// What a shell command prints on standard output (the tests run libmdb's
// tools through it as the independent reader of real files).
#pragma once

#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}
