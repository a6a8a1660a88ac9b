/*
 * Checks how KnowledgeBase maps an operation name to a tunable item. A name found in its table
 * gives an adjust variable and a run of candidates, and the lookup is exact and case-sensitive.
 * Any other name falls back to the eager threshold, with sizes that double. Items from the table
 * share one step object, while each eager lookup builds a fresh one. getFunctionNames lists only
 * operations that have candidates, and Item::toString pads the variable to one column width before
 * the bracketed candidates.
 */
#include "tuner/knowledge_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

namespace {

// Both ends are included, so range(1, 8) yields 1 through 8. A first value above last yields an
// empty vector.
std::vector<unsigned long> range(unsigned long first, unsigned long last)
{
    std::vector<unsigned long> values;
    for (unsigned long v = first; v <= last; ++v)
        values.push_back(v);
    return values;
}

// Doubles from 8 up to 2097152 inclusive, which is 2^3 to 2^21. That gives the 19 sizes checked
// below, and they are the expected candidates of any name the table lacks.
std::vector<unsigned long> eagerSizes()
{
    std::vector<unsigned long> values;
    for (unsigned long v = 8; v <= 2097152; v *= 2)
        values.push_back(v);
    return values;
}

TEST(KnowledgeBase, ItemOfAnOperation)
{
    struct Case {
        std::string name;
        std::string variable;
        std::vector<unsigned long> candidates;
    };
    const Case cases[] = {
        {"MPI_Bcast", "KMQ_ADJUST_BCAST", range(1, 8)},
        {"Bcast", "KMQ_ADJUST_BCAST", range(1, 8)},
        {"MPI_Allreduce", "KMQ_ADJUST_ALLREDUCE", range(1, 9)},
        {"Reduce_scatter", "KMQ_ADJUST_REDUCE_SCATTER", range(1, 5)},
        {"MPI_Alltoallv", "KMQ_ADJUST_ALLTOALLV", range(1, 2)},
        {"Scan", "KMQ_ADJUST_SCAN", {}},
        {"MPI_Alltoallw", "KMQ_ADJUST_ALLTOALLW", {}},
        // Lookups are exact and case-sensitive; anything else is governed by
        // the eager threshold.
        {"bcast", "KMQ_EAGER_THRESHOLD", eagerSizes()},
        {"mpi_bcast", "KMQ_EAGER_THRESHOLD", eagerSizes()},
        {"MPI_", "KMQ_EAGER_THRESHOLD", eagerSizes()},
        {"MPI_Send", "KMQ_EAGER_THRESHOLD", eagerSizes()},
        {"", "KMQ_EAGER_THRESHOLD", eagerSizes()},
    };
    const KnowledgeBase kb;
    for (const Case& c : cases) {
        // SCOPED_TRACE labels each failure with the name, so a mismatch inside the loop shows
        // which case broke.
        SCOPED_TRACE(c.name);
        const KnowledgeBase::Item item = kb.getItem(c.name);
        EXPECT_EQ(item.variable, c.variable);
        EXPECT_EQ(item.candidates(), c.candidates);
    }
    EXPECT_EQ(eagerSizes().size(), 19u);
    // The eager item's last bound is 4194304, one doubling past the largest candidate 2097152, so
    // the candidate list stops before it.
    EXPECT_EQ(kb.getItem("MPI_Send").last, 4194304u);
}

TEST(KnowledgeBase, TableItemsShareTheirStepEagerItemsDoNot)
{
    const KnowledgeBase kb;
    // Two different table names get the same step object. Each lookup of an unknown name builds a
    // new one, so the same name looked up twice gives two different pointers.
    EXPECT_EQ(kb.getItem("Bcast").step.get(), kb.getItem("MPI_Gather").step.get());
    EXPECT_NE(kb.getItem("MPI_Send").step.get(), kb.getItem("MPI_Send").step.get());
    // A copy of the base is independent but shares the step.
    const KnowledgeBase copy = kb;
    EXPECT_EQ(copy.getItem("Bcast").step.get(), kb.getItem("Bcast").step.get());
}

TEST(KnowledgeBase, FunctionNamesSkipOperationsWithoutCandidates)
{
    const std::vector<std::string> expected = {
        "MPI_Allgather", "MPI_Allgatherv", "MPI_Allreduce", "MPI_Alltoall", "MPI_Alltoallv",
        "MPI_Barrier",   "MPI_Bcast",      "MPI_Exscan",    "MPI_Gather",   "MPI_Gatherv",
        "MPI_Reduce",    "MPI_Reduce_scatter", "MPI_Scatter", "MPI_Scatterv"};
    // Only 14 names, in alphabetical order and with the MPI_ prefix. Scan and Alltoallw are left
    // out because their candidate lists are empty. The global base gives the same list as a fresh
    // one.
    EXPECT_EQ(KnowledgeBase().getFunctionNames(), expected);
    EXPECT_EQ(globalKnowledgeBase.getFunctionNames(), expected);
}

TEST(KnowledgeBase, ItemLinesAlignTheirCandidates)
{
    const KnowledgeBase kb;
    // The variable is padded to 25 columns, the length of KMQ_ADJUST_REDUCE_SCATTER.
    // KMQ_ADJUST_BCAST is 16 characters plus 9 blanks, then " [ ". An empty list renders as "[ ]".
    EXPECT_EQ(kb.getItem("Bcast").toString(), "KMQ_ADJUST_BCAST          [ 1, 2, 3, 4, 5, 6, 7, 8 ]");
    EXPECT_EQ(kb.getItem("Reduce_scatter").toString(), "KMQ_ADJUST_REDUCE_SCATTER [ 1, 2, 3, 4, 5 ]");
    EXPECT_EQ(kb.getItem("Scan").toString(), "KMQ_ADJUST_SCAN           [ ]");
    EXPECT_EQ(kb.getItem("MPI_Send").toString(),
              "KMQ_EAGER_THRESHOLD       [ 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, "
              "32768, 65536, 131072, 262144, 524288, 1048576, 2097152 ]");
    // For every listed name, " [ " starts at offset 25 of its line.
    for (const std::string& name : kb.getFunctionNames())
        EXPECT_EQ(kb.getItem(name).toString().find(" [ "), std::string("KMQ_ADJUST_REDUCE_SCATTER").size())
            << name;
}

// The step is a user's functor: the candidates and the item's line ask it
// once per candidate, never for the values past the last one.
TEST(KnowledgeBase, TheStepIsCalledOncePerCandidate)
{
    // operator() is const, so the counter has to be mutable. Each call advances a candidate by 3.
    struct CountingStep final : KnowledgeBase::IFunctor<unsigned long> {
        unsigned long operator()(const unsigned long& x) const override
        {
            ++calls;
            return x + 3;
        }
        mutable int calls = 0;
    };
    const KnowledgeBase kb;  // sets the column width of the line
    const auto step = boost::make_shared<CountingStep>();
    const KnowledgeBase::Item item(2, 10, step, "KMQ_X");
    // From 2 the step gives 5, 8 and then 11. Since 11 exceeds 10, three values are kept and the
    // step ran three times.
    EXPECT_EQ(item.candidates(), (std::vector<unsigned long>{2, 5, 8}));
    EXPECT_EQ(step->calls, 3);
    EXPECT_EQ(item.toString(), "KMQ_X" + std::string(20, ' ') + " [ 2, 5, 8 ]");
    // toString asks the step again for each candidate instead of reusing the earlier list, which
    // brings the count to 6. KMQ_X's 5 characters get 20 blanks to reach the 25-column width.
    EXPECT_EQ(step->calls, 6);
}

}  // namespace
