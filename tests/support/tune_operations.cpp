/*
 * Builds tuner operations and hand-made benchmark logs for tests. logWithTime formats a full
 * result row and hands it to logWithRow, which puts the command line and the table heading before
 * that row.
 */
#include "tests/support/tune_operations.h"

namespace testsupport {

TuneOperation makeOperation(const std::string& name, unsigned long msgSize, unsigned long commSize)
{
    TuneOperation operation;
    operation.name = name;
    operation.msgSize = msgSize;
    // For example, msgSize 1024 gives a configured range of 512 to 1024.
    operation.msgSizeMin = msgSize / 2;
    operation.msgSizeMax = msgSize;
    operation.commSize = commSize;
    operation.callCount = 10;
    // Names of this machine: the tuner looks every host up before a launch.
    for (unsigned long rank = 0; rank < commSize; ++rank)
        operation.hosts.insert(rank % 2 ? "localhost" : "127.0.0.1");
    return operation;
}

std::list<std::string> logWithRow(const std::string& row)
{
    return {"mpiexec.hydra -n 4 KBX-MPI1 ...\n", "# Benchmarking\n",
            "       #bytes #repetitions  t_min[usec]  t_max[usec]  t_avg[usec]\n", row};
}

std::list<std::string> logWithTime(const std::string& time)
{
    // `time` fills t_avg, the last of the five columns.
    return logWithRow("         1024          100         0.50         9.00         " + time + "\n");
}

}  // namespace testsupport
