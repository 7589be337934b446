// Leaks the sanitizer build is told to ignore.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The desktop's D-Bus library, which SDL loads under X, keeps a buffer until the process ends.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libdbus-1.so\n";
}
#endif
#endif
