#include "display/format_data.h"
