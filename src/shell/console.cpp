#include "shell/console.h"
