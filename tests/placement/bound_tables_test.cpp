// The bound tables built from the two matrices of a placement request.
#include "tests/support/placement_problems.h"
#include "placement/search_globals.h"
#include "placement/tm_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using placement_problems::makeMatrix;
using placement_problems::Matrix;

// Copies each row of a 2-D table into a nested vector, so that EXPECT_EQ can compare a whole table
// at once and print both sides when they differ. The row count comes from the first extent and
// each row's length from the second.
template <typename T>
std::vector<std::vector<T>> rows(const boost::multi_array<T, 2>& table)
{
    std::vector<std::vector<T>> out(table.shape()[0]);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].assign(table[i].begin(), table[i].end());
    return out;
}

// Volumes and latencies of 4 ranks on 4 hosts; the smallest latency is 1.
const Matrix kVolumes = makeMatrix({{0, 1, 2, 3}, {4, 0, 5, 6}, {7, 8, 0, 9}, {1, 2, 3, 0}});
// The matrix is symmetric: each latency [i][j] equals [j][i].
const Matrix kLatencies = makeMatrix({{0, 1, 5, 3}, {1, 0, 4, 6}, {5, 4, 0, 2}, {3, 6, 2, 0}});

// With volumes 5 and 3 the total volume is 8, as totv[0] shows, and the smallest latency between
// the two hosts is 2, so h[0] = 8 * 2 = 16. Both tables hold one more entry than there are ranks,
// and the later entries are 0.
TEST(BoundTables, TwoRanks)
{
    placement::buildTables(makeMatrix({{0, 5}, {3, 0}}), makeMatrix({{0, 2}, {4, 0}}));
    EXPECT_EQ(h, (std::vector<double>{16, 0, 0}));
    EXPECT_EQ(rows(from_best_index), (std::vector<std::vector<int>>{{1, 0}, {0, 0}}));
    EXPECT_EQ(rows(to_best_index), (std::vector<std::vector<int>>{{1, 0}, {0, 0}}));
    EXPECT_EQ(totv, (std::vector<double>{8, 0, 0}));
}

TEST(BoundTables, EveryTableOfFourRanks)
{
    // The index tables list, for each rank or host, the others in order, with one 0 as padding at
    // the end. For example, latencies row 0 is {0, 1, 5, 3}, so by rising latency the hosts are 1,
    // 3, 2, then the pad. Volumes row 1 is {4, 0, 5, 6}, so by falling volume the ranks are 3, 2,
    // 0.
    placement::buildTables(kVolumes, kLatencies);
    using Ints = std::vector<std::vector<int>>;
    using Doubles = std::vector<std::vector<double>>;
    EXPECT_EQ(rows(from_best_index), (Ints{{1, 3, 2, 0}, {0, 2, 3, 0}, {3, 1, 0, 0}, {2, 0, 1, 0}}));
    EXPECT_EQ(rows(to_best_index), (Ints{{1, 3, 2, 0}, {0, 2, 3, 0}, {3, 1, 0, 0}, {2, 0, 1, 0}}));
    EXPECT_EQ(rows(frm_lrg_wgt_idx), (Ints{{3, 2, 1, 0}, {3, 2, 0, 0}, {3, 1, 0, 0}, {2, 1, 0, 0}}));
    EXPECT_EQ(rows(to_lrg_wgt_idx), (Ints{{2, 1, 3, 0}, {2, 3, 0, 0}, {1, 3, 0, 0}, {2, 1, 0, 0}}));
    // Row i holds, from column i on, the volume rank i sends to ranks above that column: 6 = 1 + 2
    // + 3 to ranks 1 to 3, then 5 and 3. comm_with_iminus mirrors this for ranks below the column,
    // so row 3 gives 1, 1 + 2 and 1 + 2 + 3.
    EXPECT_EQ(rows(comm_with_iplus), (Doubles{{6, 5, 3, 0}, {0, 11, 6, 0}, {0, 0, 9, 0}, {0, 0, 0, 0}}));
    EXPECT_EQ(rows(comm_with_iminus), (Doubles{{0, 0, 0, 0}, {0, 4, 0, 0}, {0, 7, 15, 0}, {0, 1, 3, 6}}));
    // tov[i][j] is the volume ranks j and above send to rank i. For rank 0 that is 12 = 4 + 7 + 1
    // from ranks 1 to 3, then 8 = 7 + 1, then 1.
    EXPECT_EQ(rows(tov), (Doubles{{0, 12, 8, 1, 0},
                                  {0, 0, 10, 2, 0},
                                  {0, 0, 0, 3, 0},
                                  {0, 0, 0, 0, 0},
                                  {0, 0, 0, 0, 0}}));
    // totv[d] is the volume exchanged among ranks d and above: all 51, then 33 among ranks 1 to 3,
    // then 12 = 9 + 3 between ranks 2 and 3.
    EXPECT_EQ(totv, (std::vector<double>{51, 33, 12, 0, 0}));
    // c = 1: every volume still to come costs at least 1 per unit.
    EXPECT_EQ(h, (std::vector<double>{51, 51, 46, 0, 0}));
}

TEST(BoundTables, RowsOfEqualOrMissingLatencies)
{
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<double> fromHostZero;  // latencies from host 0 to hosts 0 to 3
        std::vector<int> row;
    };
    // Ties and NaNs go wherever the table's sort puts them, not into index order. A comparison
    // with NaN is false, so a NaN stays where the swaps leave it. These rows pin down those
    // placements.
    const std::vector<Case> cases = {
        {"the exchange sort moves host 1 behind host 2", {0, 2, 2, 1}, {3, 2, 1, 0}},
        {"a NaN never moves by comparison", {0, 3, nan, 1}, {3, 2, 1, 0}},
        {"a NaN first stays first", {0, nan, 1, 3}, {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        // Every other latency is 7, so only row 0 varies between cases and only row 0 is compared.
        Matrix latencies = makeMatrix({{0, 7, 7, 7}, {7, 0, 7, 7}, {7, 7, 0, 7}, {7, 7, 7, 0}});
        for (int j = 0; j < 4; ++j)
            latencies[0][j] = c.fromHostZero[j];
        placement::buildTables(kVolumes, latencies);
        EXPECT_EQ(rows(from_best_index)[0], c.row) << c.what;
    }
}

// The volume here totals 8, so h[0] is 8 times the smallest latency between different hosts. The
// zero gives 0. With the NaN passed over, the smallest is 4, giving 32. The diagonal 1s are
// ignored, so 2 gives 16.
TEST(BoundTables, SmallestLatencyOfTheBound)
{
    const double nan = std::nan("");
    const Matrix volumes = makeMatrix({{0, 3}, {5, 0}});
    struct Case {
        const char* what;
        Matrix latencies;
        double h0;
    };
    const std::vector<Case> cases = {
        // Skipping the zero would make h[0] = 32 and prune the cheaper
        // assignment (cost 12) below the identity (cost 20).
        {"a zero latency counts", makeMatrix({{0, 0}, {4, 0}}), 0},
        {"no latency at all", makeMatrix({{0, 0}, {0, 0}}), 0},
        {"a NaN is passed over", makeMatrix({{0, nan}, {4, 0}}), 32},
        {"a diagonal entry does not count", makeMatrix({{1, 2}, {4, 1}}), 16},
    };
    for (const Case& c : cases) {
        placement::buildTables(volumes, c.latencies);
        EXPECT_EQ(h[0], c.h0) << c.what;
    }
}

// One rank gives two zero entries. Matrices of different sizes (2 ranks, 1 host) leave every table
// empty, so tablesSizedFor(2) is false.
TEST(BoundTables, OneRankAndUnfitMatrices)
{
    placement::buildTables(makeMatrix({{0}}), makeMatrix({{0}}));
    EXPECT_EQ(h, (std::vector<double>{0, 0}));
    EXPECT_TRUE(placement::tablesSizedFor(1));

    placement::buildTables(makeMatrix({{0, 1}, {1, 0}}), makeMatrix({{0}}));
    EXPECT_TRUE(h.empty());
    EXPECT_TRUE(totv.empty());
    EXPECT_EQ(from_best_index.num_elements(), 0u);
    EXPECT_EQ(tov.num_elements(), 0u);
    EXPECT_FALSE(placement::tablesSizedFor(2));
}

// Walks every partial assignment and checks that h[depth] and the child
// estimate never exceed the cheapest way to complete the state.
class Admissibility {
public:
    // The cheapest cost of a complete state below `s`.
    double cheapestTotal(TMState& s)
    {
        // A complete state's cost so far is its whole cost. The incomplete branch takes the
        // minimum over every unchosen host, recursing through each child in turn.
        if (s.complete())
            return s.gn;
        double best = std::numeric_limits<double>::infinity();
        for (int host = 0; host < s.n; ++host) {
            if (s.chosen[host])
                continue;
            // Each child is owned here and freed once its subtree is walked, so only one path of
            // children is alive at a time.
            std::unique_ptr<TMState> child(s.GetNewChild(host));
            const double total = cheapestTotal(*child);
            // The child's stored estimate must not exceed what its cheapest completion still costs
            // beyond its own gn.
            check(child->hn, total - child->gn, *child, "child estimate");
            // Read from the parent, the estimate is the child's own ComputeHn2.
            if (child->hn != child->ComputeHn2(std::numeric_limits<double>::infinity()))
                ++mismatches;
            best = std::min(best, total);
        }
        check(s.ComputeHn0(), best - s.gn, s, "h[depth]");
        return best;
    }

    int violations = 0;
    int mismatches = 0;
    std::string first;

private:
    // A relative tolerance of 1e-9, or 1e-9 absolute when the remaining cost is below 1, absorbs
    // rounding in the sums. Every violation is counted, but only the first one is described.
    void check(double estimate, double remaining, const TMState& s, const char* what)
    {
        if (estimate <= remaining + 1e-9 * std::max(1.0, std::fabs(remaining)))
            return;
        if (violations++ == 0)
            first = std::string(what) + " " + std::to_string(estimate) + " above " + std::to_string(remaining)
                    + " at depth " + std::to_string(s.depth);
    }
};

// The walk visits every partial assignment, up to 7! = 5040 leaves at n = 7. Each estimate is
// checked against the exact remaining cost, and the minimum found is compared with brute force.
// The root keeps pointers to the local matrices, so they must outlive it.
TEST(BoundTables, EstimatesNeverExceedTheCheapestCompletion)
{
    std::mt19937 rng(11);
    for (int n = 2; n <= 7; ++n) {
        for (int round = 0; round < 4; ++round) {
            // Few distinct values: ties in every row, zero latencies and volumes.
            const Matrix volumes = placement_problems::randomMatrix(n, {0, 1, 1, 2, 5}, rng);
            const Matrix latencies = placement_problems::randomMatrix(n, {0, 1, 2, 2, 3}, rng);
            placement::buildTables(volumes, latencies);
            TMState root(&volumes, &latencies, 0);
            root.Initialize();
            Admissibility walk;
            const double optimum = walk.cheapestTotal(root);
            EXPECT_EQ(walk.violations, 0) << "n " << n << ": " << walk.first;
            EXPECT_EQ(walk.mismatches, 0) << "n " << n;
            EXPECT_DOUBLE_EQ(optimum, placement_problems::bruteForce(volumes, latencies).cost);
        }
    }
}

}  // namespace
