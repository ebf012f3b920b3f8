// The few window-system calls the device makes besides win32/present.h.
#pragma once

#include <windef.h>

namespace velpin::d3d9 {

// The client size of a live window; false for a dead or unknown handle.
bool WindowClientSize(HWND hwnd, UINT* width, UINT* height);
// One line to the debugger output.
void DebugLine(const char* text);

}  // namespace velpin::d3d9
