// Writes a large native statistics file made from a real one:
//   native_stats_gen [--own-calls] <template> <ranks> <output> [transfers (8)] [seed (1)]
// With --own-calls every rank counts calls of its own (NativeStatsShape).
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/native_stats_generator.h"

int main(int argc, char** argv)
{
    bench::NativeStatsShape shape;
    if (argc > 1 && std::string(argv[1]) == "--own-calls") {
        shape.callsPerRank = true;
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::cerr << "usage: native_stats_gen [--own-calls] <template> <ranks> <output> [transfers] [seed]" << std::endl;
        return 2;
    }
    try {
        const bench::NativeStatsTemplate source(argv[1]);
        shape.ranks = std::stoull(argv[2]);
        if (argc > 4)
            shape.transfers = static_cast<unsigned>(std::stoul(argv[4]));
        if (argc > 5)
            shape.seed = std::stoull(argv[5]);
        std::ofstream out(argv[3], std::ios::trunc);
        source.write(out, shape);
        out.close();
        if (!out) {
            std::cerr << "cannot write " << argv[3] << std::endl;
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
