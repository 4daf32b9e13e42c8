#include "display/screen_file.h"
