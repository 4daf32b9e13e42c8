// Relative to the including file: no include path is searched.
#include "../high/high.h"
int cheat() { return high_value(); }
