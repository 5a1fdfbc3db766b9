// Built into vistel in sanitizer builds only. LeakSanitizer of this
// compiler misreads the thread-local block of a display module that has
// thrown an exception (a range of some 4 GiB, which crashes its tracer as
// the process exits), so it scans no thread-local storage: the programs keep
// no heap block that only a thread-local variable points to (the C
// library's own, which it then finds, it suppresses by itself, silently).
extern "C" const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }
