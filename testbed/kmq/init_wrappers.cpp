// MPI_Init, MPI_Init_thread and MPI_Finalize: statistics start after MPI is
// initialised and are written before it is finalised.
#include "collectives.h"
#include "recorder.h"

#include <mpi.h>

namespace {

int started(int rc) {
  if (rc != MPI_SUCCESS) return rc;
  kmq::Recorder::instance().start();
  kmq::reportDefaults(MPI_COMM_WORLD);
  return rc;
}

}  // namespace

extern "C" {

int MPI_Init(int* argc, char*** argv) { return started(PMPI_Init(argc, argv)); }

int MPI_Init_thread(int* argc, char*** argv, int required, int* provided) {
  return started(PMPI_Init_thread(argc, argv, required, provided));
}

int MPI_Finalize(void) {
  kmq::Recorder::instance().finish();
  return PMPI_Finalize();
}

}  // extern "C"
