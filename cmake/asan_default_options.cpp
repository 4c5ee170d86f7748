// Linked into every program of the AddressSanitizer build.
//
// GCC 12's LeakSanitizer guesses where a loaded library's thread-local block starts from a
// heap header that glibc stopped writing long ago: whenever such a block happens to lie
// 16 bytes past a page boundary, which depends only on what was allocated before, it scans
// a range of garbage and its tracer crashes at exit. Without the guess nothing is lost: the
// blocks are heap chunks that the thread's own TLS already reaches.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
