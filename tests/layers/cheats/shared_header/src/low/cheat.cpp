// lib_low links nothing of base.
#include "shared.h"
int cheat() { return base_value(); }
