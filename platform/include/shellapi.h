// Shell declarations of the platform.
#pragma once

#include "windef.h"

// Hands a document to the desktop's opener without waiting. Returns a value
// above 32 on success, 32 or below (an error number) otherwise.
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
