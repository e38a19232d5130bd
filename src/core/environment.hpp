#pragma once

#include <vector>

namespace vorn {

// Sets the environment variable `name` to `value` for this process's own
// libraries, unless it is set already; child processes do not see what was
// set here. Call it before any thread starts: the environment is not
// guarded against readers on other threads.
void setForThisProcess(const char* name, const char* value);

// The environment a child process gets, for posix_spawn and exec: this
// process's, without the variables that setForThisProcess added. The
// pointers stay valid until the environment changes.
std::vector<char*> childEnvironment();

}  // namespace vorn
