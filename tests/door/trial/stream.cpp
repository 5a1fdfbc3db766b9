// Past the door by a host I/O header of the C++ library.
#include <fstream>

bool trial_entry() { return std::ofstream("trial.txt").good(); }
