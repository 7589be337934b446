// Leaks the sanitizer build is told to ignore: libraries that the programs load keep these
// until the process ends, and nothing of ours is behind them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The desktop's D-Bus library, which SDL loads under X, keeps a buffer; PLplot's cairo driver,
// loaded through libltdl, leaves fontconfig's caches.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libltdl.so\n";
}
#endif
#endif
