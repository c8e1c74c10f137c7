// The kill loops of write_kill_test run long (scripts/write-soak): every
// write of write_cases.cpp checked by all readers on its old and new file,
// then killed RUNS times at random bytes of its commit and at random
// moments, each run reopened and compared. Prints a line a write and every
// problem; exits 1 on any.
// Usage: write_soak [RUNS] [SEED]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/support/kill_loop.h"
#include "tests/support/real_readers.h"

using namespace kill_loop;
using namespace real_readers;

int main(int argc, char** argv) {
    long runs = argc > 1 ? std::atol(argv[1]) : 1000;
    unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : 1;
    std::mt19937 random(seed);
    int problems = 0;
    for (const Write& w : Writes()) {
        char tmpl[] = "/tmp/write_soak_XXXXXX";
        std::string dir = mkdtemp(tmpl);
        KillLoop loop(w, dir);
        Rows rows = Read(Reader::kOurs, loop.OldPath(), w.table).rows;
        auto before = ReadersAgree(loop.OldPath(), w.table, rows);
        w.expect(rows);
        auto after = ReadersAgree(loop.NewPath(), w.table, rows);
        for (const auto& r : {before, after}) {
            if (!r) ++problems, std::printf("%s: readers differ:\n%s\n", w.name.c_str(), r.message());
        }
        long olds = 0, news = 0, hook = 0, timed = 0;
        for (long i = 0; i < runs; ++i) {
            bool byHook = random() % 2 == 0;
            long budget = byHook ? long(random() % uint32_t(loop.TotalBytes() + loop.PageSize())) : -1;
            long delay = byHook ? -1 : long(random() % uint32_t(2 * loop.Micros() + 1));
            Outcome o = loop.Run(budget, delay);
            (byHook ? hook : timed)++;
            olds += o.isOld;
            news += o.isNew;
            bool expected = !byHook || (budget <= loop.TotalBytes() ? o.killed && o.isOld : !o.killed && o.isNew);
            if (!o.problem.empty() || !expected) {
                ++problems;
                std::printf("%s: run %ld (%s %ld): %s\n", w.name.c_str(), i, byHook ? "after bytes" : "after µs",
                            byHook ? budget : delay, o.problem.empty() ? "not the file expected" : o.problem.c_str());
            }
        }
        std::printf("%-50s %6ld runs (%ld by the hook, %ld timed): %ld old, %ld new; commit %ld bytes, write %ld µs\n",
                    w.name.c_str(), runs, hook, timed, olds, news, loop.TotalBytes(), loop.Micros());
        std::fflush(stdout);
        std::filesystem::remove_all(dir);
    }
    std::printf("%s\n", problems ? "PROBLEMS FOUND" : "no problem found");
    return problems ? 1 : 0;
}
