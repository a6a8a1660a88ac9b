/* meshgauge: the latency between every two processes of an MPI job.
 *
 * Every process times a zero-byte two-way exchange with every other one;
 * rank 0 gathers the rows and writes the N x N matrix, in microseconds per
 * exchange, to the file named by the only argument:
 *
 *     N
 *     row 0: N values "%3.1lf "
 *     ...
 *
 * A failure prints one line on standard output and ends the job with status
 * 1, so that a missing matrix never passes as success. A missing argument
 * (every process sees it) and a file that rank 0 cannot open (rank 0 tells
 * every other process before the first barrier) end every process through
 * MPI_Finalize, so that the launcher forwards the line before the job ends;
 * a file that cannot be written ends rank 0 the same way after the last
 * barrier. Only a failed allocation, which one process alone sees, aborts
 * the whole job, lest the others wait for ever in the next barrier. */
#include "meshgauge/schedule.h"
#include "meshgauge/timing.h"

#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

enum { TAG = 1 };

/* After the line that says why, when this process alone knows of the
 * failure. */
static void abort_job(void)
{
    fflush(stdout);
    MPI_Abort(MPI_COMM_WORLD, 1);
    exit(1);
}

/* After the line that says why, when every process ends here: the job ends
 * normally, and the launcher forwards the line before it does. */
static void end_job_failed(void)
{
    fflush(stdout);
    MPI_Finalize();
    exit(1);
}

static void *page_aligned(size_t bytes)
{
    void *memory = NULL;
    if (posix_memalign(&memory, (size_t)getpagesize(), bytes) != 0) {
        puts("meshgauge: out of memory");
        abort_job();
    }
    return memory;
}

/* One exchange with a peer: `upper` tells the side of the pair. */
struct peer_exchange {
    int peer;
    int upper;
    char *send_buffer;
    char *receive_buffer;
};

static void exchange(void *context)
{
    const struct peer_exchange *e = context;
    MPI_Request send;
    MPI_Request receive;
    if (e->upper) {
        MPI_Isend(e->send_buffer, 0, MPI_CHAR, e->peer, TAG, MPI_COMM_WORLD, &send);
        MPI_Irecv(e->receive_buffer, 0, MPI_CHAR, e->peer, TAG, MPI_COMM_WORLD, &receive);
    } else {
        MPI_Irecv(e->receive_buffer, 0, MPI_CHAR, e->peer, TAG, MPI_COMM_WORLD, &receive);
        MPI_Isend(e->send_buffer, 0, MPI_CHAR, e->peer, TAG, MPI_COMM_WORLD, &send);
    }
    MPI_Wait(&receive, MPI_STATUS_IGNORE);
    MPI_Wait(&send, MPI_STATUS_IGNORE);
}

static void read_clock(void *context, struct timeval *now)
{
    (void)context;
    gettimeofday(now, NULL);
}

/* Mean microseconds of one exchange with `peer`, after the warm-up. */
static double measure(int peer, int upper, char *send_buffer, char *receive_buffer)
{
    struct peer_exchange e = {peer, upper, send_buffer, receive_buffer};
    const meshgauge_timing timing = {exchange, read_clock, &e};
    return meshgauge_time_exchanges(&timing);
}

/* What one process needs for its measurements. */
struct measurements {
    double *row;
    char *send_buffer;
    char *receive_buffer;
};

static void barrier(void *context)
{
    (void)context;
    MPI_Barrier(MPI_COMM_WORLD);
}

static void measure_peer(void *context, int peer, int upper)
{
    struct measurements *m = context;
    m->row[peer] = measure(peer, upper, m->send_buffer, m->receive_buffer);
}

static void write_row(FILE *out, const double *row, int size)
{
    for (int column = 0; column < size; ++column)
        fprintf(out, "%3.1lf ", row[column]);
    fputc('\n', out);
}

/* Rank 0: its own row, then the row of every other rank in rank order.
 * False, after the line that says so, when the file could not be written. */
static int write_matrix(FILE *out, const char *path, double *row, int size)
{
    fprintf(out, "%d\n", size);
    write_row(out, row, size);
    for (int source = 1; source < size; ++source) {
        MPI_Recv(row, size, MPI_DOUBLE, source, TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        write_row(out, row, size);
    }
    const int failed = ferror(out);
    if (fclose(out) != 0 || failed) {
        printf("File %s not written\n", path);
        return 0;
    }
    return 1;
}

/* Rank 0 tells every other process whether the output file is open, before
 * the first barrier; each of them waits for the word. */
static int share_opened(int rank, int size, int opened)
{
    if (rank != 0) {
        MPI_Recv(&opened, 1, MPI_INT, 0, TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        return opened;
    }
    for (int destination = 1; destination < size; ++destination)
        MPI_Send(&opened, 1, MPI_INT, destination, TAG, MPI_COMM_WORLD);
    return opened;
}

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int size = 0;
    int rank = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);

    if (argc < 2) {
        if (rank == 0)
            puts("usage: meshgauge <latency matrix file>");
        end_job_failed();
    }
    FILE *out = NULL;
    if (rank == 0) {
        out = fopen(argv[1], "w");
        if (out == NULL)
            printf("File %s not found\n", argv[1]);
    }
    if (!share_opened(rank, size, rank != 0 || out != NULL))
        end_job_failed();

    char *send_buffer = page_aligned(4);
    char *receive_buffer = page_aligned(4);
    *(int *)send_buffer = 0;
    *(int *)receive_buffer = 0;
    double *row = page_aligned(sizeof(double) * (size_t)size);
    for (int column = 0; column < size; ++column)
        row[column] = 0.0;

    struct measurements m = {row, send_buffer, receive_buffer};
    const meshgauge_steps steps = {barrier, measure_peer, &m};
    meshgauge_run_schedule(rank, size, &steps);

    MPI_Barrier(MPI_COMM_WORLD);
    int written = 1;
    if (rank == 0)
        written = write_matrix(out, argv[1], row, size);
    else
        MPI_Send(row, size, MPI_DOUBLE, 0, TAG, MPI_COMM_WORLD);

    MPI_Barrier(MPI_COMM_WORLD);
    fflush(stdout);
    MPI_Finalize();
    free(row);
    free(receive_buffer);
    free(send_buffer);
    return written ? 0 : 1;
}
