// GDI declarations of the platform (owned by the gdi module).
#pragma once

#include "windef.h"
