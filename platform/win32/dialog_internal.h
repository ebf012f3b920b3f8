// Shared between the dialog manager and its control classes.
#pragma once

#include <windows.h>

#include <vector>

namespace velpin::win32::dialog {

// Registers "Button" and "ComboBox" once.
void RegisterDialogControlClasses();

bool IsDialogControl(HWND dialog, HWND control);
HWND DialogOfControl(HWND control);
int ControlId(HWND control);
std::vector<HWND> ControlsOf(HWND dialog);

INT_PTR RunModal(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC procedure,
                 LPARAM initParam);

}  // namespace velpin::win32::dialog
