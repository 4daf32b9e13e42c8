#pragma once
// Named by no CMakeLists.txt, included by nothing.
#include "high/high.h"
