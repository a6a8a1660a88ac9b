// Host names looked up before a job is launched on them. A launcher handed a
// name that does not resolve waits for ever after its remote shell gave up,
// so every launch on a list of hosts checks the names it will use first.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace helpers {

// Whether the system's resolver (getaddrinfo) turns `host` into an address.
bool systemResolves(const std::string& host);

// The answers about host names within one run. A failed look-up can take a
// name server's whole timeout, so each distinct name is looked up once, the
// first time it is asked about, and a check stops at its first failing name.
class HostLookups {
public:
    using Lookup = std::function<bool(const std::string& host)>;

    // `lookup` tells whether a name resolves: the system's resolver unless a
    // caller brings its own.
    explicit HostLookups(Lookup lookup = systemResolves) : _lookup(std::move(lookup)) {}

    // Whether `host` resolves; only the first question about it looks it up.
    bool resolves(const std::string& host);

    // The first name of [first, last) that does not resolve, or `last` when
    // all do; the names after it are not looked up.
    template <class Iterator>
    Iterator firstUnresolvable(Iterator first, Iterator last)
    {
        return std::find_if(first, last, [this](const auto& host) { return !resolves(host); });
    }

private:
    Lookup _lookup;
    std::map<std::string, bool> _answers;
};

} // namespace helpers
