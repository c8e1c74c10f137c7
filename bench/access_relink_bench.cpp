// Opening a real Access front-end and re-pointing six of its links through
// the library, as tarnwick does: each RefreshLink is its own journaled write
// (durable on return). Times one open plus six re-pointings in this process,
// RUNS times, and prints the fastest and the median in milliseconds, and the
// median of one RefreshLink.
//
//   access_relink_bench FRONT RUNS CONNECT_A CONNECT_B LINK...
//
// The links are re-pointed in turn (LINK... repeated up to six), each call
// to the other of the two Connect values than its link had, so that every
// call changes the file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/dao/dao_install.h"
#include "recordset/recordset.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: access_relink_bench FRONT RUNS CONNECT_A CONNECT_B LINK...\n");
        return 2;
    }
    std::string front = argv[1];
    int runs = std::max(1, std::atoi(argv[2]));
    const char* connects[2] = {argv[3], argv[4]};
    std::vector<std::string> links(argv + 5, argv + argc);
    dao::InstallDao();
    OleInitialize(nullptr);
    std::vector<double> totals, each;
    try {
        for (int run = 0; run < runs; ++run) {
            Recordset rs(RS_ENGINE_DAO36);
            RecordsetImpl* e = rs.m_pEngine;
            auto start = Clock::now();
            e->Open(front.c_str(), "");
            for (int i = 0; i < 6; ++i) {
                size_t link = i % links.size();
                int pass = run * 6 + i;
                auto one = Clock::now();
                e->RefreshLink(links[link].c_str(), connects[(pass / links.size()) % 2], "");
                each.push_back(Ms(one));
            }
            e->Close();
            totals.push_back(Ms(start));
        }
    } catch (RecordsetException* ex) {
        std::fprintf(stderr, "access_relink_bench: %s\n", GetRecordsetErrorText(ex).GetString());
        ex->Delete();
        return 1;
    }
    std::printf("%.2f %.2f %.2f\n", *std::min_element(totals.begin(), totals.end()), Median(totals), Median(each));
    return 0;
}
