#include "helpers/host_names.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <set>

namespace helpers {

namespace {

// Any address of any family will do: the launcher and its remote shell pick
// their own. One socket type keeps the answer to one entry per address.
bool resolves(const std::string& host)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    return error == 0 && found != nullptr;
}

} // namespace

std::vector<std::string> unresolvableHosts(const std::vector<std::string>& hosts)
{
    std::vector<std::string> unresolvable;
    std::set<std::string> lookedUp;
    for (const std::string& host : hosts) {
        if (!lookedUp.insert(host).second)
            continue;
        if (!resolves(host))
            unresolvable.push_back(host);
    }
    return unresolvable;
}

} // namespace helpers
