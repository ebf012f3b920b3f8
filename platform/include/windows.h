// The platform's umbrella header: base types, results, kernel, user, GDI,
// registry, multimedia timer and shell declarations.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winuser.h"
#include "wingdi.h"
#include "winreg.h"
#include "mmsystem.h"
#include "shellapi.h"
