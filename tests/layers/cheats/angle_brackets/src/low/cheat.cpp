#include <high/high.h>
int cheat() { return high_value(); }
