#include "up.inc"
int cheat() { return high_value(); }
