// The link in the working directory (COM1) through which the programs find the simulator.
#pragma once

#include <string>

namespace tarn::sim {

// Makes name a symbolic link to the pseudo-terminal slave. An entry of that name is replaced only
// when it is a simulator's stale link: a link to a /dev/pts/N that no longer exists, left by one
// that was killed. Anything else (a link to a real port such as /dev/ttyUSB0, even one unplugged;
// a link to a pseudo-terminal in use, another simulator's or socat's; a file) is left alone and
// the call fails. A link that already names slave (a stale link whose number came back) is kept.
// False with error set when the link is not made.
bool claimLink(const std::string& name, const std::string& slave, std::string& error);

// Removes name if it is still the link to slave that claimLink made.
void releaseLink(const std::string& name, const std::string& slave);

}  // namespace tarn::sim
