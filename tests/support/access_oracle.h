// Where the tests find access-oracle, the independent writer of real files
// that walks every index: the path ACCESS_ORACLE names, else the shared tools
// beside the source tree, else the workplace's copy. Empty where none of them
// is there or Java is missing: the tests that need it then skip, saying so.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string AccessOracle() {
    static const std::string found = [] {
        if (std::system("command -v java >/dev/null 2>&1") != 0) return std::string();
        const char* env = std::getenv("ACCESS_ORACLE");
        for (std::string p : {std::string(env ? env : ""),
                              std::string(TARNWICK_SOURCE_DIR) + "/../shared/tools/access-oracle/access-oracle",
                              std::string("/work/shared/tools/access-oracle/access-oracle")}) {
            if (!p.empty() && ::access(p.c_str(), X_OK) == 0) return p;
        }
        return std::string();
    }();
    return found;
}
