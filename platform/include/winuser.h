// Kernel/user declarations of the platform (owned by the win32 module).
#pragma once

#include "windef.h"
#include "winerror.h"
