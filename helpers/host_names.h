// Host names looked up before a job is launched on them. A launcher handed a
// name that does not resolve waits for ever after its remote shell gave up,
// so every launch on a list of hosts checks the list first.
#pragma once

#include <string>
#include <vector>

namespace helpers {

// The names of `hosts` that the system's resolver (getaddrinfo) cannot turn
// into an address, each once, in the order of their first appearance. Every
// distinct name is looked up once; a list that repeats a host costs no more.
std::vector<std::string> unresolvableHosts(const std::vector<std::string>& hosts);

} // namespace helpers
