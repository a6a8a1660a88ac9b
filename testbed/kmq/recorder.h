#pragma once
// The statistics of the running process: switched on by KMQ_STATS at
// MPI_Init, fed by the MPI wrappers, written at MPI_Finalize to
// KMQ_STATS_FILE (else "stats.txt" in the current directory).
//
// Context ids: MPI_COMM_WORLD is 0. Another communicator gets its id at its
// first collective call: its processes agree on the largest of their next
// free ids (a maximum reduction over the communicator), so every member
// writes the same id and no process reuses one.
#include "kept_handles.h"
#include "statistics.h"

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace kmq {

// What the statistics say of a communicator.
struct CommunicatorInfo {
  unsigned context = 0;
  int size = 0;
  bool inter = false;
};

class Recorder {
 public:
  static Recorder& instance();

  // Reads KMQ_STATS; to be called right after MPI is initialised.
  void start();
  // Writes the statistics file (rank 0) and stops recording; to be called by
  // every process before MPI is finalised.
  void finish();

  bool active() const { return mode_ != StatsMode::Off; }

  // The communicator's context id, size and kind; the first query of a
  // communicator other than MPI_COMM_WORLD is collective over it.
  CommunicatorInfo communicator(MPI_Comm comm);

  void addCall(Function function, std::uint64_t bytes, double us);
  // `peer` is a rank of `comm`; a negative one (MPI_PROC_NULL, MPI_ANY_SOURCE)
  // records the call without a row. A send also counts as a transfer.
  void addPointToPoint(Function function, MPI_Comm comm, int peer, std::uint64_t bytes, bool send,
                       double us);
  void addCollective(Function function, const CommunicatorInfo& comm, int root,
                     std::uint64_t msgSize, double us);
  // A Sendrecv to `dest`: its row has the size received, its volume and
  // transfer the bytes sent.
  void addSendrecv(MPI_Comm comm, int dest, std::uint64_t sent, std::uint64_t received, double us);

  // A nonblocking receive as posted: the call counts now, its row waits for
  // the completion that tells the size received. It keeps its own hold on
  // the communicator's group and the datatype, which the program may free
  // while the receive is pending.
  struct PostedReceive {
    PostedReceive(MPI_Comm comm, int source, MPI_Datatype type, std::uint64_t bytes, double us)
        : peers(comm), source(source), type(type), bytes(bytes), us(us) {}
    PeerGroup peers;
    int source;
    KeptType type;
    std::uint64_t bytes;  // the receive buffer
    double us;            // the time of the post
  };
  void postReceive(MPI_Request request, PostedReceive&& posted);
  // The row of a posted receive that `request` (as it was before the
  // completion) named, at the size `status` gives; any other request is
  // left alone.
  void completeReceive(MPI_Request request, const MPI_Status& status);
  // The same for `count` requests of one call (as they were before it) and
  // their statuses: all of them after MPI_SUCCESS; after MPI_ERR_IN_STATUS
  // those whose status says MPI_SUCCESS, and those with another error than
  // MPI_ERR_PENDING as closeReceive; none after any other error.
  void completeReceives(int rc, int count, const MPI_Request requests[],
                        const MPI_Status statuses[]);
  // A posted receive that `request` named ended where no status tells its
  // size (MPI_Request_free, a new request got the handle, or it completed
  // with an error): a row at the size of its buffer. Any other request is
  // left alone.
  void closeReceive(MPI_Request request);

 private:
  Recorder() = default;
  // The row of a point-to-point call; the peer's rank in MPI_COMM_WORLD, or
  // -1 when the call has no row.
  int addRow(Function function, MPI_Comm comm, int peer, std::uint64_t bytes, double us);
  int addRow(Function function, const PeerGroup& peers, int peer, std::uint64_t bytes, double us);
  void addTransfer(int world, std::uint64_t bytes);
  // The row of a posted receive from `peer` at `bytes`, which also count as
  // the Irecv's volume.
  void addReceiveRow(const PostedReceive& posted, int peer, std::uint64_t bytes);
  // Every posted receive still held: a row at the size of its buffer.
  void recordOpenReceives();
  void writeNative(const std::string& path) const;
  void writeIpm(const std::string& path) const;

  StatsMode mode_ = StatsMode::Off;
  RankRecord record_;
  std::chrono::steady_clock::time_point started_;
  int contextKey_ = MPI_KEYVAL_INVALID;
  unsigned nextContext_ = 1;
  MPI_Group worldGroup_ = MPI_GROUP_NULL;
  std::map<MPI_Request, PostedReceive> postedReceives_;
};

// Microseconds on a monotonic clock.
double nowUs();

// The bytes of `count` elements of `type`; 0 for a count below 1.
std::uint64_t bytesOf(int count, MPI_Datatype type);

// The bytes a completed receive of `type` elements received, from its
// status; `posted` when the status cannot tell.
std::uint64_t receivedBytes(const MPI_Status& status, MPI_Datatype type, std::uint64_t posted);

// Runs `op` and records it as a call that has no row of its own.
template <class Op>
int recordCall(Function function, std::uint64_t bytes, Op&& op) {
  Recorder& recorder = Recorder::instance();
  if (!recorder.active()) return op();
  const double begin = nowUs();
  const int rc = op();
  recorder.addCall(function, bytes, nowUs() - begin);
  return rc;
}

// Runs `op` and records it as a point-to-point call to or from `peer`.
template <class Op>
int recordPointToPoint(Function function, MPI_Comm comm, int peer, std::uint64_t bytes, bool send,
                       Op&& op) {
  Recorder& recorder = Recorder::instance();
  if (!recorder.active()) return op();
  const double begin = nowUs();
  const int rc = op();
  recorder.addPointToPoint(function, comm, peer, bytes, send, nowUs() - begin);
  return rc;
}

// Runs `op` and records it as a collective call on `comm`. `msgSize()` gives
// the call's message size; it is asked only while recording, and before the
// clock starts. The clock runs through the first call's agreement on the
// communicator's context id: that agreement is where the ranks' arrival
// skew is absorbed, which is the program's time in the call.
template <class MsgSize, class Op>
int recordCollective(Function function, MPI_Comm comm, int root, MsgSize&& msgSize, Op&& op) {
  Recorder& recorder = Recorder::instance();
  if (!recorder.active()) return op();
  const std::uint64_t bytes = msgSize();
  const double begin = nowUs();
  const CommunicatorInfo info = recorder.communicator(comm);
  const int rc = op();
  recorder.addCollective(function, info, root, bytes, nowUs() - begin);
  return rc;
}

}  // namespace kmq
