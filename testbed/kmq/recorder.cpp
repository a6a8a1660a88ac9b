/*
 * Keeps one process's MPI statistics in a single Recorder. start reads the mode, makes an
 * attribute key for context ids and takes the world group. The wrappers then feed calls,
 * point-to-point rows, transfers and collectives into record_, and hold nonblocking receives in
 * postedReceives_, keyed by request handle, until completeReceive or closeReceive extracts them
 * and writes their row. finish turns receives still held into rows, then gathers or reduces the
 * record over MPI_COMM_WORLD, and rank 0 writes it, so every process must reach finish.
 */
#include "recorder.h"

#include "stats_text.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <utility>
#include <vector>

namespace kmq {

namespace {

// The node name as the native text's reader accepts it: letters, digits,
// '_', '-' and '.'; anything else becomes '-'.
std::string nodeName() {
  // The buffer is zeroed and gethostname is given one byte less than its size, so the last byte
  // stays '\0' even when the name is cut short.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  std::string name(host);
  for (char& c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    // For example "n01:a" becomes "n01-a".
    if (!kept) c = '-';
  }
  return name;
}

std::string statsPath() {
  const char* path = std::getenv("KMQ_STATS_FILE");
  // An unset or empty KMQ_STATS_FILE falls back to stats.txt in the current directory.
  return path != nullptr && *path != '\0' ? path : "stats.txt";
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream is checked after close so that a failure while flushing is caught as well; it is
  // only reported on stderr, never returned to the caller.
  if (!out) std::fprintf(stderr, "kmq: cannot write the statistics file %s\n", path.c_str());
}

}  // namespace

double nowUs() {
  using namespace std::chrono;
  // steady_clock's epoch is arbitrary, so only the difference of two values means anything.
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

std::uint64_t bytesOf(int count, MPI_Datatype type) {
  // A null type or a count of 0 or less gives 0 without asking PMPI_Type_size.
  if (count <= 0 || type == MPI_DATATYPE_NULL) return 0;
  int size = 0;
  PMPI_Type_size(type, &size);
  // Both factors are widened to 64 bits before multiplying, so 1000000 elements of an 8-byte type
  // give 8000000 without int overflow; a negative size counts as 0.
  return static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(size < 0 ? 0 : size);
}

std::uint64_t receivedBytes(const MPI_Status& status, MPI_Datatype type, std::uint64_t posted) {
  // MPI_Get_count reports MPI_UNDEFINED when the bytes received are not a whole number of
  // elements; that case, a null type and a failed call all fall back to the posted buffer size.
  int count = MPI_UNDEFINED;
  if (type == MPI_DATATYPE_NULL || PMPI_Get_count(&status, type, &count) != MPI_SUCCESS ||
      count == MPI_UNDEFINED)
    return posted;
  return bytesOf(count, type);
}

Recorder& Recorder::instance() {
  static Recorder recorder;
  return recorder;
}

void Recorder::start() {
  // The mode is read again on each start; when it is Off nothing else is set up and the wrappers
  // go straight to PMPI.
  mode_ = statsModeFromEnvironment();
  if (!active()) return;
  record_ = RankRecord{};
  postedReceives_.clear();
  // Ids start at 1 because 0 is MPI_COMM_WORLD's id, the default of CommunicatorInfo.
  nextContext_ = 1;
  // With the null copy function a duplicated communicator does not inherit the id and runs its own
  // agreement.
  PMPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, MPI_COMM_NULL_DELETE_FN, &contextKey_, nullptr);
  PMPI_Comm_group(MPI_COMM_WORLD, &worldGroup_);
  started_ = std::chrono::steady_clock::now();
}

CommunicatorInfo Recorder::communicator(MPI_Comm comm) {
  CommunicatorInfo info;
  int inter = 0;
  PMPI_Comm_test_inter(comm, &inter);
  info.inter = inter != 0;
  // For an intercommunicator the size recorded is that of the remote group.
  if (info.inter) {
    PMPI_Comm_remote_size(comm, &info.size);
  } else {
    PMPI_Comm_size(comm, &info.size);
  }
  if (comm == MPI_COMM_WORLD) return info;

  void* value = nullptr;
  int found = 0;
  PMPI_Comm_get_attr(comm, contextKey_, &value, &found);
  if (found) {
    // The id is stored in the attribute pointer itself, not in memory it points to.
    info.context = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value));
    return info;
  }
  // Intracommunicator members agree on the largest next free id: ranks at 3, 5 and 4 all take 5
  // and move on to 6. An intercommunicator skips the reduction and takes the local next id.
  unsigned agreed = nextContext_;
  if (!info.inter) PMPI_Allreduce(&nextContext_, &agreed, 1, MPI_UNSIGNED, MPI_MAX, comm);
  nextContext_ = agreed + 1;
  PMPI_Comm_set_attr(comm, contextKey_, reinterpret_cast<void*>(static_cast<std::uintptr_t>(agreed)));
  info.context = agreed;
  return info;
}

void Recorder::addCall(Function function, std::uint64_t bytes, double us) {
  Activity& activity = record_.functions[static_cast<int>(function)];
  activity.bytes += bytes;
  activity.timing.add(us);
}

int Recorder::addRow(Function function, MPI_Comm comm, int peer, std::uint64_t bytes, double us) {
  // MPI_PROC_NULL and MPI_ANY_SOURCE are negative: no row is written, and the -1 makes addTransfer
  // skip the call too.
  if (peer < 0) return -1;
  return addRow(function, PeerGroup(comm), peer, bytes, us);
}

int Recorder::addRow(Function function, const PeerGroup& peers, int peer, std::uint64_t bytes,
                     double us) {
  if (peer < 0) return -1;
  // A rank of a communicator without a counterpart in the world group gives -1 and no row.
  const int world = peers.worldRank(peer, worldGroup_);
  if (world < 0) return -1;
  // Calls with the same function, world peer and byte count share one row and accumulate in its
  // Timing.
  record_.pointToPoint[PointToPointKey{function, world, bytes}].add(us);
  return world;
}

void Recorder::addTransfer(int world, std::uint64_t bytes) {
  if (world < 0) return;
  Transfer& transfer = record_.transfers[world];
  transfer.bytes += bytes;
  ++transfer.count;
}

void Recorder::addPointToPoint(Function function, MPI_Comm comm, int peer, std::uint64_t bytes,
                               bool send, double us) {
  // Each call counts in its function's totals, even one without a row.
  addCall(function, bytes, us);
  const int world = addRow(function, comm, peer, bytes, us);
  if (send) addTransfer(world, bytes);
}

void Recorder::addSendrecv(MPI_Comm comm, int dest, std::uint64_t sent, std::uint64_t received,
                           double us) {
  addCall(Function::Sendrecv, sent, us);
  // Sending 8 and receiving 16 bytes to rank 2 gives a row of 16 bytes, while the function's
  // volume and the transfer to 2 get 8.
  addTransfer(addRow(Function::Sendrecv, comm, dest, received, us), sent);
}

void Recorder::postReceive(MPI_Request request, PostedReceive&& posted) {
  if (request == MPI_REQUEST_NULL) return;
  // The Irecv is counted now with 0 bytes; addReceiveRow adds its bytes when the row is written.
  addCall(Function::Irecv, 0, posted.us);
  // A handle still held was completed out of the layer's sight and reused.
  closeReceive(request);
  postedReceives_.emplace(request, std::move(posted));
}

void Recorder::completeReceive(MPI_Request request, const MPI_Status& status) {
  // Requests that were never posted receives, such as an Isend's, are left alone.
  const auto found = postedReceives_.find(request);
  if (found == postedReceives_.end()) return;
  // The kept group and type are freed when the row is written.
  const auto held = postedReceives_.extract(found);
  const PostedReceive& posted = held.mapped();
  // A negative source in the status falls back to the posted one; when that is negative too,
  // addRow writes no row.
  const int peer = status.MPI_SOURCE >= 0 ? status.MPI_SOURCE : posted.source;
  addReceiveRow(posted, peer, receivedBytes(status, posted.type.get(), posted.bytes));
}

void Recorder::completeReceives(int rc, int count, const MPI_Request requests[],
                                const MPI_Status statuses[]) {
  // After any other error nothing is recorded, and the receives stay held until a later
  // completion, close or finish.
  if (rc != MPI_SUCCESS && rc != MPI_ERR_IN_STATUS) return;
  for (int i = 0; i < count; ++i) {
    // Per-status errors are read only after MPI_ERR_IN_STATUS; after MPI_SUCCESS every status
    // counts as successful.
    const int error = rc == MPI_ERR_IN_STATUS ? statuses[i].MPI_ERROR : MPI_SUCCESS;
    if (error == MPI_SUCCESS) {
      completeReceive(requests[i], statuses[i]);
    } else if (error != MPI_ERR_PENDING) {
      // Completed with an error: its status's count cannot be trusted.
      closeReceive(requests[i]);
    }
  }
}

void Recorder::closeReceive(MPI_Request request) {
  const auto found = postedReceives_.find(request);
  if (found == postedReceives_.end()) return;
  const auto held = postedReceives_.extract(found);
  const PostedReceive& posted = held.mapped();
  addReceiveRow(posted, posted.source, posted.bytes);
}

void Recorder::addReceiveRow(const PostedReceive& posted, int peer, std::uint64_t bytes) {
  record_.functions[static_cast<int>(Function::Irecv)].bytes += bytes;
  // The row's time is the time of the post, not of the completion.
  addRow(Function::Irecv, posted.peers, peer, bytes, posted.us);
}

void Recorder::recordOpenReceives() {
  for (const auto& [request, posted] : postedReceives_)
    addReceiveRow(posted, posted.source, posted.bytes);
  postedReceives_.clear();
}

void Recorder::addCollective(Function function, const CommunicatorInfo& comm, int root,
                             std::uint64_t msgSize, double us) {
  addCall(function, msgSize, us);
  // Collectives are keyed by function, context id and message size.
  auto [it, inserted] =
      record_.collectives.try_emplace(CollectiveKey{function, comm.context, msgSize});
  CollectiveRecord& op = it->second;
  // Only the first call of a key sets root, size and kind; later calls only add timings. A
  // negative root is stored as 0.
  if (inserted) {
    op.root = root < 0 ? 0 : root;
    op.commSize = comm.size;
    op.inter = comm.inter;
  }
  op.timing.add(us);
}

void Recorder::finish() {
  if (!active()) return;
  using namespace std::chrono;
  // Receives still held become rows before the lifetime is taken.
  recordOpenReceives();
  record_.lifetime = duration<double, std::micro>(steady_clock::now() - started_).count();
  const std::string path = statsPath();
  if (mode_ == StatsMode::Native) writeNative(path);
  if (mode_ == StatsMode::Ipm) writeIpm(path);
  // Recording stops before the group and key are freed, so later wrapper calls go straight to
  // PMPI.
  mode_ = StatsMode::Off;
  PMPI_Group_free(&worldGroup_);
  PMPI_Comm_free_keyval(&contextKey_);
}

// Rank 0 gathers every rank's block and writes them in rank order.
void Recorder::writeNative(const std::string& path) const {
  int rank = 0;
  int size = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  PMPI_Comm_size(MPI_COMM_WORLD, &size);
  const std::string block = nativeRankBlock(record_, rank, size, nodeName());
  const int length = static_cast<int>(block.size());
  // Only rank 0 needs the lengths; the receive arguments of the gathers are significant only at
  // the root.
  std::vector<int> lengths(rank == 0 ? size : 0);
  PMPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<int> offsets(lengths.size());
  // Lengths 10, 20 and 5 give offsets 0, 10 and 30 and a text of 35 bytes.
  if (rank == 0) std::exclusive_scan(lengths.begin(), lengths.end(), offsets.begin(), 0);
  std::string text(rank == 0 ? std::accumulate(lengths.begin(), lengths.end(), 0) : 0, '\0');
  PMPI_Gatherv(block.data(), length, MPI_CHAR, text.data(), lengths.data(), offsets.data(),
               MPI_CHAR, 0, MPI_COMM_WORLD);
  if (rank == 0) writeFile(path, text);
}

// The ranks' times and calls per function are summed on rank 0.
void Recorder::writeIpm(const std::string& path) const {
  IpmTotals mine;
  for (int f = 0; f < kFunctionCount; ++f) {
    // Microsecond totals become seconds; call counts are doubles so that one MPI_DOUBLE sum serves
    // both arrays.
    mine.seconds[f] = record_.functions[f].timing.total / 1e6;
    mine.calls[f] = static_cast<double>(record_.functions[f].timing.calls);
  }
  mine.wallSeconds = record_.lifetime / 1e6;
  IpmTotals all;
  PMPI_Reduce(mine.seconds.data(), all.seconds.data(), kFunctionCount, MPI_DOUBLE, MPI_SUM, 0,
              MPI_COMM_WORLD);
  PMPI_Reduce(mine.calls.data(), all.calls.data(), kFunctionCount, MPI_DOUBLE, MPI_SUM, 0,
              MPI_COMM_WORLD);
  // Wall time is summed over ranks: 4 ranks that each lived 2 seconds give 8.
  PMPI_Reduce(&mine.wallSeconds, &all.wallSeconds, 1, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) writeFile(path, ipmText(all));
}

}  // namespace kmq
