// The processes below this one, as /proc shows them at one moment.
#pragma once

#include <sys/types.h>

#include <vector>

namespace helpers::process_tree {

// This process's own children that still run (ended ones that wait to be
// reaped do not count). Their ids cannot pass to another process before this
// one reaps them, so a signal sent to them reaches them and nothing else.
std::vector<pid_t> livingChildren();

// The processes that this one started, directly or through others, that
// still run and are in this process's own process group.
std::vector<pid_t> livingDescendantsInOwnGroup();

} // namespace helpers::process_tree
