#include "detail/up.h"
int cheat() { return high_value(); }
