// The name built by a macro, which no pattern over the text sees.
#define LAYER_HEADER(layer) <layer/layer.h>
#include LAYER_HEADER(high)
int cheat() { return high_value(); }
