// Leak-checker suppressions for the window tests (read by LeakSanitizer in the asan build,
// unused elsewhere): fontconfig keeps a few allocations for the life of the process once
// Qt's font database has asked it; they are not ours to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
