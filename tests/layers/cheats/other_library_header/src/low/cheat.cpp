// lib_low_plus's header: the same folder, a library lib_low does not link.
#include "low/plus.h"
int cheat() { return plus_value(); }
