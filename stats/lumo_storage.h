#pragma once

#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace stats {
namespace lumo {

// A sequence of integers written as the integers joined by colons (0:3:1).
class Descriptor {
public:
    std::vector<int> elements;

    std::string toString() const;

    bool operator==(const Descriptor& other) const { return elements == other.elements; }
    bool operator!=(const Descriptor& other) const { return !(*this == other); }
};

std::ostream& operator<<(std::ostream& out, const Descriptor& descriptor);

// Replaces the descriptor's elements with those of the colon-separated text.
// Throws boost::bad_lexical_cast for a token that is empty or not an int; the
// elements converted before it stay.
void parseDescriptor(Descriptor& descriptor, const std::string& text);

// What a structured trace defines: communicators, process count, collective
// operations and process groups.
class Storage {
public:
    class Communicator {
    public:
        unsigned long _id = 0;
        unsigned long _rank_num = 0;
        std::string _name;
        Descriptor _descriptor;
    };

    // Communicators by id; the first one stored for an id stays.
    class CommSet : public std::map<unsigned long, Communicator> {};

    class GlobOp {
    public:
        std::string _name;
        Descriptor _on;
        unsigned long _comm = 0;
        unsigned long _root = 0;
        unsigned long _sent = 0;
        unsigned long _recvd = 0;
    };

    // A named process group whose members are either all descriptors or,
    // when any member is not one, all plain names.
    class DefGroup {
    public:
        DefGroup(const std::string& name, unsigned long nmembs, const std::string& members);

        std::string _name;
        unsigned long _nmembs = 0;
        std::vector<Descriptor> _descriptors;
        std::vector<std::string> _names;

        static const std::string _allprocs_name;
        static const std::string _allnodes_name;
    };

    CommSet comms;
    unsigned long ncpus = 0;
    std::list<GlobOp> globOps;
    std::list<DefGroup> defGroups;
};

bool operator==(const Storage::Communicator& a, const Storage::Communicator& b);
bool operator==(const Storage::DefGroup& a, const Storage::DefGroup& b);

// Fills the group's members from the text: single spaces separate them.
void parseMembers(Storage::DefGroup& group, const std::string& members);

// Writes one debug text naming the calling process and the communicator.
void dumpCommunicator(const Storage::Communicator& communicator, std::ostream& out);

} // namespace lumo
} // namespace stats
