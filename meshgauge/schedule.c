/*
 * Works out which rank measures against which, turn by turn. Ranks are padded to a power of two
 * and paired block against block, and the block size halves each stage. A barrier comes before
 * every stage and every turn.
 */
#include "meshgauge/schedule.h"

int meshgauge_power_of_two(int size)
{
    int power = 1;
    while (power < size)
        power *= 2;
    return power;
}

int meshgauge_is_upper(int rank, int half)
{
    return (rank / half) % 2 == 1;
}

int meshgauge_peer(int rank, int size, int half, int turn)
{
    const int offset = rank % half;
    int peer;
    if (meshgauge_is_upper(rank, half))
        peer = rank - half - offset + (rank - turn) % half;
    else
        peer = rank + half - offset + (rank + turn) % half;
    return peer < size ? peer : -1;
}

void meshgauge_run_schedule(int rank, int size, const meshgauge_steps *steps)
{
    for (int half = meshgauge_power_of_two(size) / 2; half >= 1; half /= 2) {
        steps->barrier(steps->context);
        for (int turn = 0; turn < half; ++turn) {
            steps->barrier(steps->context);
            const int peer = meshgauge_peer(rank, size, half, turn);
            if (peer >= 0)
                steps->measure(steps->context, peer, meshgauge_is_upper(rank, half));
        }
    }
}
