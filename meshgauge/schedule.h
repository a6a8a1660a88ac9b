/* Pairing schedule of meshgauge: which rank measures against which, in
 * which turn. Pure functions, so that the schedule can be checked without
 * MPI.
 *
 * The ranks are halved recursively into blocks: in the stage with block
 * size `half`, every rank of a lower block meets every rank of the block
 * above it, one rank per turn, in `half` turns; then half is halved. Ranks
 * at or above the process count are skipped on both sides. */
#ifndef MESHGAUGE_SCHEDULE_H
#define MESHGAUGE_SCHEDULE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The smallest power of two not below `size` (1 for a size of 1 or less). */
int meshgauge_power_of_two(int size);

/* Whether `rank` is on the upper side of its block pair in the stage. */
int meshgauge_is_upper(int rank, int half);

/* The peer of `rank` in turn `turn` (0 to half - 1) of the stage with block
 * size `half`, among `size` processes; -1 when it has none in that turn. */
int meshgauge_peer(int rank, int size, int half, int turn);

/* What a process does along the schedule: pass a barrier with all the
 * others, and measure against one peer (`upper`: this rank is on the upper
 * side of the pair). */
typedef struct meshgauge_steps {
    void (*barrier)(void *context);
    void (*measure)(void *context, int peer, int upper);
    void *context;
} meshgauge_steps;

/* The whole schedule of `rank` among `size` processes: one barrier opens
 * every stage and every turn, whether or not the rank has a peer in it, so
 * every rank passes log2(P) + P - 1 barriers, P being
 * meshgauge_power_of_two(size). */
void meshgauge_run_schedule(int rank, int size, const meshgauge_steps *steps);

#ifdef __cplusplus
}
#endif

#endif
