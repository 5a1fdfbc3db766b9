// Past the door into the host's own code.
#include "host/commands/run.h"

void trial_entry() { host::report_failure("trial", "reached the host"); }
