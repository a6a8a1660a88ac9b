// Which MPI library setting governs an MPI operation and which values of it
// are worth measuring.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

class KnowledgeBase {
public:
    // Gives the candidate after a given one. Owned only through
    // boost::shared_ptr, which deletes the concrete type, hence no virtual
    // destructor. The argument_type/result_type names stand in for the
    // deprecated std::unary_function base.
    template <typename T>
    struct IFunctor {
        using argument_type = T;
        using result_type = T;
        virtual T operator()(const T& x) const = 0;
    };

    template <typename T>
    struct Incrementor final : IFunctor<T> {
        explicit Incrementor(T delta) : _delta(delta) {}
        T operator()(const T& x) const override { return x + _delta; }
        T _delta;
    };

    template <typename T>
    struct Multiplicator final : IFunctor<T> {
        explicit Multiplicator(T factor) : _factor(factor) {}
        T operator()(const T& x) const override { return x * _factor; }
        T _factor;
    };

    // The candidates are first, step(first), step(step(first)), ... while
    // below last.
    struct Item {
        Item(unsigned long first, unsigned long last, boost::shared_ptr<IFunctor<unsigned long>> step,
             std::string variable);

        // The candidates in order: first, then step of the one before, while
        // below last; step is called once per candidate. Empty when first is
        // not below last.
        std::vector<unsigned long> candidates() const;

        // "VARIABLE<pad> [ 1, 2, 3 ]", the variable padded to _max_var_len.
        std::string toString() const;

        unsigned long first;
        unsigned long last;
        boost::shared_ptr<IFunctor<unsigned long>> step;
        std::string variable;

        // Longest variable name of any item built by a KnowledgeBase so far.
        static unsigned long _max_var_len;
    };

    KnowledgeBase();

    // The item of an MPI function name, with or without its "MPI_" prefix;
    // names the table lacks are governed by the eager threshold.
    Item getItem(const std::string& name) const;

    // The key of an MPI function name: the name without its "MPI_" prefix.
    // It is also the name the benchmark knows the operation by.
    static std::string keyOf(const std::string& name);

    // "MPI_<key>" of every table entry that has a candidate range, in key order.
    std::vector<std::string> getFunctionNames() const;

private:
    std::map<std::string, Item> _items;
    unsigned long _max_key_len = 0;
};

extern KnowledgeBase globalKnowledgeBase;
