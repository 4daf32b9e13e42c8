// A lower layer that reaches up by the folder's name.
#include "high/high.h"
int cheat() { return high_value(); }
