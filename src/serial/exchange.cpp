#include "serial/exchange.h"
