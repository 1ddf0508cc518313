// The top of each front end's main: nothing may end the program with an uncaught exception.
#pragma once

#include <functional>

namespace ranq {

// Runs body and returns its exit status. An exception that escapes it (running out of memory, say) is
// reported on stderr as "<program>: ..." and gives 1. Saves are atomic, so whatever was under way, the
// store on disk is whole, and the message says so.
int RunGuarded(const char* program, const std::function<int()>& body);

} // namespace ranq
