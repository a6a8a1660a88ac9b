// Point-to-point calls: timed and recorded; sends run through the layer's
// eager-threshold path, the rest straight through PMPI.
#include "collectives.h"
#include "recorder.h"

#include <mpi.h>

using kmq::Function;

extern "C" {

int MPI_Send(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  return kmq::recordPointToPoint(Function::Send, comm, dest, kmq::bytesOf(count, type), true,
                                 [&] { return kmq::send(buf, count, type, dest, tag, comm); });
}

int MPI_Isend(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
              MPI_Request* request) {
  return kmq::recordPointToPoint(
      Function::Isend, comm, dest, kmq::bytesOf(count, type), true,
      [&] { return kmq::isend(buf, count, type, dest, tag, comm, request); });
}

// The row's peer is the sender the status names, so that receives from
// MPI_ANY_SOURCE get one too.
int MPI_Recv(void* buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
             MPI_Status* status) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  if (!recorder.active()) return PMPI_Recv(buf, count, type, source, tag, comm, status);
  MPI_Status own;
  MPI_Status* used = status == MPI_STATUS_IGNORE ? &own : status;
  const double begin = kmq::nowUs();
  const int rc = PMPI_Recv(buf, count, type, source, tag, comm, used);
  const int peer = rc == MPI_SUCCESS ? used->MPI_SOURCE : source;
  recorder.addPointToPoint(Function::Recv, comm, peer, kmq::bytesOf(count, type), false,
                           kmq::nowUs() - begin);
  return rc;
}

int MPI_Irecv(void* buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
              MPI_Request* request) {
  return kmq::recordPointToPoint(
      Function::Irecv, comm, source, kmq::bytesOf(count, type), false,
      [&] { return PMPI_Irecv(buf, count, type, source, tag, comm, request); });
}

int MPI_Sendrecv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, int dest, int sendtag,
                 void* recvbuf, int recvcount, MPI_Datatype recvtype, int source, int recvtag,
                 MPI_Comm comm, MPI_Status* status) {
  return kmq::recordPointToPoint(Function::Sendrecv, comm, dest, kmq::bytesOf(sendcount, sendtype),
                                 true, [&] {
                                   return PMPI_Sendrecv(sendbuf, sendcount, sendtype, dest, sendtag,
                                                        recvbuf, recvcount, recvtype, source,
                                                        recvtag, comm, status);
                                 });
}

int MPI_Wait(MPI_Request* request, MPI_Status* status) {
  return kmq::recordCall(Function::Wait, 0, [&] { return PMPI_Wait(request, status); });
}

int MPI_Waitall(int count, MPI_Request requests[], MPI_Status statuses[]) {
  return kmq::recordCall(Function::Waitall, 0,
                         [&] { return PMPI_Waitall(count, requests, statuses); });
}

}  // extern "C"
