// Point-to-point calls: timed and recorded; sends run through the layer's
// eager-threshold path, the rest straight through PMPI.
#include "collectives.h"
#include "recorder.h"

#include <mpi.h>

#include <cstdint>

using kmq::Function;

extern "C" {

int MPI_Send(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  return kmq::recordPointToPoint(Function::Send, comm, dest, kmq::bytesOf(count, type), true,
                                 [&] { return kmq::send(buf, count, type, dest, tag, comm); });
}

int MPI_Isend(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
              MPI_Request* request) {
  const int rc = kmq::recordPointToPoint(
      Function::Isend, comm, dest, kmq::bytesOf(count, type), true,
      [&] { return kmq::isend(buf, count, type, dest, tag, comm, request); });
  // A receive that still held the handle ended out of the layer's sight.
  if (rc == MPI_SUCCESS && kmq::Recorder::instance().active())
    kmq::Recorder::instance().closeReceive(*request);
  return rc;
}

// The row's peer is the sender the status names, so that receives from
// MPI_ANY_SOURCE get one too; its size is the size received.
int MPI_Recv(void* buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
             MPI_Status* status) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  if (!recorder.active()) return PMPI_Recv(buf, count, type, source, tag, comm, status);
  MPI_Status own;
  MPI_Status* used = status == MPI_STATUS_IGNORE ? &own : status;
  const double begin = kmq::nowUs();
  const int rc = PMPI_Recv(buf, count, type, source, tag, comm, used);
  const double us = kmq::nowUs() - begin;
  const std::uint64_t posted = kmq::bytesOf(count, type);
  if (rc != MPI_SUCCESS) {
    recorder.addPointToPoint(Function::Recv, comm, source, posted, false, us);
    return rc;
  }
  recorder.addPointToPoint(Function::Recv, comm, used->MPI_SOURCE,
                           kmq::receivedBytes(*used, type, posted), false, us);
  return rc;
}

// The row waits for the completion (completion_wrappers.cpp), which tells
// the sender and the size received.
int MPI_Irecv(void* buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
              MPI_Request* request) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  if (!recorder.active()) return PMPI_Irecv(buf, count, type, source, tag, comm, request);
  const double begin = kmq::nowUs();
  const int rc = PMPI_Irecv(buf, count, type, source, tag, comm, request);
  const double us = kmq::nowUs() - begin;
  if (rc == MPI_SUCCESS)
    recorder.postReceive(*request, {comm, source, type, kmq::bytesOf(count, type), us});
  return rc;
}

// The row is the send to `dest` at the size received from `source`.
int MPI_Sendrecv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, int dest, int sendtag,
                 void* recvbuf, int recvcount, MPI_Datatype recvtype, int source, int recvtag,
                 MPI_Comm comm, MPI_Status* status) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  if (!recorder.active())
    return PMPI_Sendrecv(sendbuf, sendcount, sendtype, dest, sendtag, recvbuf, recvcount,
                         recvtype, source, recvtag, comm, status);
  MPI_Status own;
  MPI_Status* used = status == MPI_STATUS_IGNORE ? &own : status;
  const double begin = kmq::nowUs();
  const int rc = PMPI_Sendrecv(sendbuf, sendcount, sendtype, dest, sendtag, recvbuf, recvcount,
                               recvtype, source, recvtag, comm, used);
  const double us = kmq::nowUs() - begin;
  const std::uint64_t posted = kmq::bytesOf(recvcount, recvtype);
  const std::uint64_t received =
      rc == MPI_SUCCESS && source != MPI_PROC_NULL ? kmq::receivedBytes(*used, recvtype, posted) : posted;
  recorder.addSendrecv(comm, dest, kmq::bytesOf(sendcount, sendtype), received, us);
  return rc;
}

}  // extern "C"
