// Built into vistel in sanitizer builds only. LeakSanitizer of this
// compiler misreads the thread-local block of a display module that has
// thrown an exception (a range of some 4 GiB, which crashes its tracer as
// the process exits), so it scans no thread-local storage: our code keeps no
// heap block that only a thread-local variable points to. The libraries
// that do (GLib's per-thread data, under libchafa; the C library's own,
// which LeakSanitizer passes by itself) are not ours to check.
extern "C" const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }
