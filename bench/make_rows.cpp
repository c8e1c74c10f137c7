// Writes N benchmark rows as tab-separated transfer text to standard output.
//   make_rows N
#include <cstdio>
#include <cstdlib>

#include "bench/bench_data.h"

int main(int argc, char** argv) {
    long n = argc > 1 ? std::atol(argv[1]) : 1000;
    bench::WriteRows(stdout, 1, n);
    return 0;
}
