#include "kernel/placeholders.h"
