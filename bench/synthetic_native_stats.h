// Native statistics files of any number of ranks, made up from formulas:
// every rank has transfers, sixteen MPI functions with several message sizes
// and destinations, and two communicator contexts. The same shape gives the
// same file.
#pragma once

#include <ostream>

namespace bench {

struct SyntheticShape {
    unsigned long ranks = 1024;
    // The collectives with sizes per rank (MPI_Allgatherv, MPI_Alltoallv,
    // MPI_Gatherv, MPI_Scatterv) get message sizes that differ from rank to
    // rank, so that the file holds thousands of distinct sizes. The receives
    // keep the sizes of the other point-to-point functions.
    bool varyingSizes = false;
};

void writeSyntheticNativeStats(std::ostream& out, const SyntheticShape& shape);

} // namespace bench
