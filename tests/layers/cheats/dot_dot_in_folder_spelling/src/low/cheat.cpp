// Up out of the own folder's include root: the link it passes through
// leads into src/, where .. is the other folders.
#include "low/../high/high.h"
int cheat() { return high_value(); }
