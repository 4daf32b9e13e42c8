#pragma once
// A header no source is named for: fine for lib_low_plus, which links base.
#include "../base/base.h"
