#pragma once
// The operations that KBX-MPI1 measures: the collectives (called through the
// MPI interface, so the layer's settings apply) and ping-pongs between ranks
// 0 and 1 for the point-to-point calls.
#include <mpi.h>

#include <string>

namespace kbx {

enum class Kind { Unknown, Barrier, Collective, PingPong };
Kind kindOf(const std::string& name);

// Mean time of one call on this rank, in seconds, over `iterations` calls
// (after one untimed call). `bytes` is each rank's block (per pair for the
// all-to-all ones), but the whole vector for Reduce_scatter, as the
// statistics record them. Barrier ignores `bytes`; a ping-pong counts half
// a round trip as one call and leaves ranks other than 0 and 1 idle.
double measure(const std::string& name, long bytes, int iterations, MPI_Comm comm);

}  // namespace kbx
