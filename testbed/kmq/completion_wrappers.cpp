// The waits and tests: each receive posted by MPI_Irecv is completed (its row
// written at the size received) by the call that completes it. MPI_Wait and
// MPI_Waitall are also timed and recorded as calls; the others are not
// functions of the statistics and run untimed. MPI_Request_free ends a
// receive whose completion no call will tell.
#include "recorder.h"

#include <mpi.h>

#include <vector>

using kmq::Function;

namespace {

// The statuses a call writes: the caller's, or the layer's own where the
// caller ignores them.
class Statuses {
 public:
  // Where the caller ignores statuses, a vector of `count` statuses of the layer's own takes their
  // place, so the size received can still be read after the call; a count of zero or less leaves
  // the vector empty.
  Statuses(MPI_Status* given, int count) : data_(given) {
    if (given != MPI_STATUS_IGNORE && given != MPI_STATUSES_IGNORE) return;
    own_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    data_ = own_.data();
  }
  MPI_Status* get() const { return data_; }

 private:
  std::vector<MPI_Status> own_;
  MPI_Status* data_;
};

// The requests as they were before the call that may complete them.
std::vector<MPI_Request> before(int count, const MPI_Request requests[]) {
  // The copy must be taken before the PMPI call, because completing a request overwrites the
  // caller's handle with MPI_REQUEST_NULL and the recorder knows the receive only by its original
  // handle; a count of zero or less never reads the array.
  if (count <= 0) return {};
  return std::vector<MPI_Request>(requests, requests + count);
}

// The one request that MPI_Waitany or MPI_Testany completed, if any.
void completeIndexed(int rc, const std::vector<MPI_Request>& requests, int index,
                     const MPI_Status& status) {
  // A failed call or an index outside the snapshot completes nothing.
  if (rc != MPI_SUCCESS || index < 0 || index >= static_cast<int>(requests.size())) return;
  kmq::Recorder::instance().completeReceive(requests[static_cast<std::size_t>(index)], status);
}

// The `outcount` requests that MPI_Waitsome or MPI_Testsome completed.
void completeListed(int rc, const std::vector<MPI_Request>& requests, int outcount,
                    const int indices[], const MPI_Status statuses[]) {
  // MPI_ERR_IN_STATUS still goes on, since some listed requests did complete and their statuses
  // carry their own error fields; an outcount of MPI_UNDEFINED or zero lists none.
  if ((rc != MPI_SUCCESS && rc != MPI_ERR_IN_STATUS) || outcount == MPI_UNDEFINED || outcount <= 0)
    return;
  std::vector<MPI_Request> completed;
  // `indices` point into the caller's array, so they pick the handles from the snapshot in the
  // same order as the statuses: indices {2, 0} give requests[2] then requests[0], matching
  // statuses[0] and statuses[1].
  for (int j = 0; j < outcount; ++j) completed.push_back(requests[static_cast<std::size_t>(indices[j])]);
  kmq::Recorder::instance().completeReceives(rc, outcount, completed.data(), statuses);
}

}  // namespace

extern "C" {

int MPI_Wait(MPI_Request* request, MPI_Status* status) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  if (!recorder.active()) return PMPI_Wait(request, status);
  // Read before PMPI_Wait resets the handle to MPI_REQUEST_NULL.
  const MPI_Request waited = *request;
  const Statuses used(status, 1);
  const int rc = kmq::recordCall(Function::Wait, 0, [&] { return PMPI_Wait(request, used.get()); });
  // The receive is completed outside the timed lambda, after the call, with `rc` passed on.
  recorder.completeReceives(rc, 1, &waited, used.get());
  return rc;
}

int MPI_Waitall(int count, MPI_Request requests[], MPI_Status statuses[]) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  // An empty Waitall goes straight to PMPI and is not recorded as a call.
  if (!recorder.active() || count <= 0) return PMPI_Waitall(count, requests, statuses);
  const std::vector<MPI_Request> waited = before(count, requests);
  const Statuses used(statuses, count);
  const int rc = kmq::recordCall(Function::Waitall, 0,
                                 [&] { return PMPI_Waitall(count, requests, used.get()); });
  recorder.completeReceives(rc, count, waited.data(), used.get());
  return rc;
}

int MPI_Test(MPI_Request* request, int* flag, MPI_Status* status) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  if (!recorder.active()) return PMPI_Test(request, flag, status);
  const MPI_Request tested = *request;
  const Statuses used(status, 1);
  const int rc = PMPI_Test(request, flag, used.get());
  // A request still in flight (flag zero) must stay pending; a failing test is still handed on
  // with its `rc`.
  if (rc != MPI_SUCCESS || *flag) recorder.completeReceives(rc, 1, &tested, used.get());
  return rc;
}

int MPI_Testall(int count, MPI_Request requests[], int* flag, MPI_Status statuses[]) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  if (!recorder.active() || count <= 0) return PMPI_Testall(count, requests, flag, statuses);
  const std::vector<MPI_Request> tested = before(count, requests);
  const Statuses used(statuses, count);
  const int rc = PMPI_Testall(count, requests, flag, used.get());
  // With Testall the flag is set only when every request finished, so either all are handed on or,
  // on success, none.
  if (rc != MPI_SUCCESS || *flag) recorder.completeReceives(rc, count, tested.data(), used.get());
  return rc;
}

int MPI_Waitany(int count, MPI_Request requests[], int* index, MPI_Status* status) {
  if (!kmq::Recorder::instance().active()) return PMPI_Waitany(count, requests, index, status);
  const std::vector<MPI_Request> waited = before(count, requests);
  const Statuses used(status, 1);
  const int rc = PMPI_Waitany(count, requests, index, used.get());
  // `*index` is read after the call, when PMPI_Waitany has written it.
  completeIndexed(rc, waited, *index, *used.get());
  return rc;
}

int MPI_Testany(int count, MPI_Request requests[], int* index, int* flag, MPI_Status* status) {
  if (!kmq::Recorder::instance().active())
    return PMPI_Testany(count, requests, index, flag, status);
  const std::vector<MPI_Request> tested = before(count, requests);
  const Statuses used(status, 1);
  const int rc = PMPI_Testany(count, requests, index, flag, used.get());
  // Unlike MPI_Test, a failing Testany hands nothing on.
  if (rc == MPI_SUCCESS && *flag) completeIndexed(rc, tested, *index, *used.get());
  return rc;
}

int MPI_Waitsome(int incount, MPI_Request requests[], int* outcount, int indices[],
                 MPI_Status statuses[]) {
  if (!kmq::Recorder::instance().active())
    return PMPI_Waitsome(incount, requests, outcount, indices, statuses);
  const std::vector<MPI_Request> waited = before(incount, requests);
  const Statuses used(statuses, incount);
  const int rc = PMPI_Waitsome(incount, requests, outcount, indices, used.get());
  completeListed(rc, waited, *outcount, indices, used.get());
  return rc;
}

int MPI_Testsome(int incount, MPI_Request requests[], int* outcount, int indices[],
                 MPI_Status statuses[]) {
  if (!kmq::Recorder::instance().active())
    return PMPI_Testsome(incount, requests, outcount, indices, statuses);
  const std::vector<MPI_Request> tested = before(incount, requests);
  const Statuses used(statuses, incount);
  const int rc = PMPI_Testsome(incount, requests, outcount, indices, used.get());
  completeListed(rc, tested, *outcount, indices, used.get());
  return rc;
}

int MPI_Request_free(MPI_Request* request) {
  kmq::Recorder& recorder = kmq::Recorder::instance();
  // The handle is read before PMPI_Request_free sets it to MPI_REQUEST_NULL.
  if (recorder.active()) recorder.closeReceive(*request);
  return PMPI_Request_free(request);
}

}  // extern "C"
