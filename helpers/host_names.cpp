#include "helpers/host_names.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace helpers {

// Any address of any family will do: the launcher and its remote shell pick
// their own. One socket type keeps the answer to one entry per address.
bool systemResolves(const std::string& host)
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

bool HostLookups::resolves(const std::string& host)
{
    const auto known = _answers.find(host);
    if (known != _answers.end())
        return known->second;
    const bool answer = _lookup(host);
    _answers.emplace(host, answer);
    return answer;
}

} // namespace helpers
