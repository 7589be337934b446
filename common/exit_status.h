// The exit statuses of sysexits(3), as constants for pure code: <sysexits.h> is an operating-system
// header, and the pure layers include none. The values are those of BSD and glibc, which every
// Linux shares; the platform side may still use the header's own names, which are the same.
#pragma once

namespace tarn {

inline constexpr int kExitUsage = 64;         // EX_USAGE: the command was used wrongly
inline constexpr int kExitDataError = 65;     // EX_DATAERR: the input data was wrong
inline constexpr int kExitNoInput = 66;       // EX_NOINPUT: an input file is missing or unreadable
inline constexpr int kExitNoUser = 67;        // EX_NOUSER
inline constexpr int kExitNoHost = 68;        // EX_NOHOST
inline constexpr int kExitUnavailable = 69;   // EX_UNAVAILABLE: a service is unavailable
inline constexpr int kExitSoftware = 70;      // EX_SOFTWARE: an internal fault
inline constexpr int kExitOsError = 71;       // EX_OSERR: the system failed
inline constexpr int kExitOsFile = 72;        // EX_OSFILE: a system file is missing or wrong
inline constexpr int kExitCantCreate = 73;    // EX_CANTCREAT: an output file cannot be made
inline constexpr int kExitIoError = 74;       // EX_IOERR: reading or writing failed
inline constexpr int kExitTempFail = 75;      // EX_TEMPFAIL: try again later
inline constexpr int kExitProtocol = 76;      // EX_PROTOCOL: the peer broke the protocol
inline constexpr int kExitNoPermission = 77;  // EX_NOPERM: not permitted
inline constexpr int kExitConfig = 78;        // EX_CONFIG: the configuration is wrong

}  // namespace tarn
