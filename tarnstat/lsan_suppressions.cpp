// Leaks the sanitizer build is told to ignore.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// PLplot's cairo driver, loaded through libltdl, leaves fontconfig's caches to the process's end.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libfontconfig.so\nleak:libltdl.so\n";
}
#endif
#endif
