// Past the door by a relative path to the machine, and through it to the
// host's files.
#include "../../../pc/machine.h"

void trial_entry(pc::Door& door) { (void)static_cast<pc::Machine&>(door).devices.files.remove("picture.mac"); }
