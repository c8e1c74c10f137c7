/*
 * Handles --help and --version ahead of all parsing, so they work even beside otherwise wrong
 * usage, then parses the options, initialises the recordset library and runs the command.
 */
#include <cstdio>
#include <cstring>

#include "resources/version.h"
#include "recordset/recordset.h"
#include "tools/tarnwick_db/commands.h"

int main(int argc, char** argv) {
    // Arguments after "--" are operands, so the scan stops there.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(tarnwick_db::Usage(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("tarnwick-db " TARNWICK_VERSION_TEXT);
            return 0;
        }
    }
    tarnwick_db::Options options;
    std::string error;
    if (!tarnwick_db::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "tarnwick-db: %s\n", error.c_str());
        return 2;
    }
    InitializeRecordsetLibrary();
    return tarnwick_db::Run(options);
}
