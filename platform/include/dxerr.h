// Texts for HRESULTs: the symbolic name ("D3DERR_INVALIDCALL") and a short
// description. Never null; an unknown value gets a text with its number in
// hexadecimal, kept in a per-thread buffer that the next call overwrites.
#pragma once

#include "windows.h"

const char* WINAPI DXGetErrorStringA(HRESULT hr);
const char* WINAPI DXGetErrorDescriptionA(HRESULT hr);
#define DXGetErrorString DXGetErrorStringA
#define DXGetErrorDescription DXGetErrorDescriptionA
