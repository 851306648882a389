// GL context lifecycle.
#include "frame/context.h"
