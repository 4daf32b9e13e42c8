#include "shell/screen_model.h"
