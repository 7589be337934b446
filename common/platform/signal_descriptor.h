// Signals taken through a descriptor instead of a handler: they wake the event loop as any input
// does, and are handled between two steps, never in the middle of one.
#pragma once

#include <initializer_list>
#include <vector>

namespace tarn::platform {

// Blocks the signals and returns a non-blocking descriptor that reads them, or -1 (errno set).
// On failure the signal mask is left as it was: a signal blocked with no descriptor to read it
// would never be seen, and SIGTERM would no longer end the program.
int openSignalDescriptor(std::initializer_list<int> signals);

// The numbers of the signals that have come, oldest first, without waiting; none for fd -1.
std::vector<int> readSignalDescriptor(int fd);

}  // namespace tarn::platform
