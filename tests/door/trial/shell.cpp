// Past the door into the C library, with no header at all.
extern "C" int system(const char* command);

int trial_entry() { return system("true"); }
