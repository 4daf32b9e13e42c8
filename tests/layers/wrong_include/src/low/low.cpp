// A lower layer that reaches up: the check must refuse it.
#include "high/high.h"
