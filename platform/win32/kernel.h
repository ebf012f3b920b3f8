// Internal interfaces of the kernel part of platform/win32, for the other
// modules of the layer and for tests.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace velpin::win32 {

// Process start-up, called by the layer's main before WinMain: keeps the
// arguments, reads the harness's settings (a bad one ends the process with
// one line) and opens the backend.
void StartUp(int argc, char** argv);
// Reads the registry's store (VELPIN_REGISTRY) unless it has been read; a
// store that cannot be read or parsed ends the process with one line
// "FILE(LINE): error: ..." and exit code 2. The registry also reads it on
// first use, for code that runs without StartUp (unit tests).
void LoadRegistryStore();
// The arguments after the program's name, as WinMain receives them.
LPSTR CommandLineTail();

// The ANSI code page of the process: 1252 or 932.
UINT AnsiCodePage();
bool SetAnsiCodePage(UINT codePage);
bool IsLeadByte(UINT codePage, unsigned char c);

// Platform path ("Shader\x.bin", "C:\dir\f", "\home\me") to the host's
// spelling, without looking at the file system.
std::string HostSpelling(std::string_view platformPath);
// As HostSpelling, then resolved case-insensitively against the file system
// where the exact spelling does not exist (the last component kept as given
// when nothing matches it, so that it can be created).
std::string HostPath(std::string_view platformPath);
// open(2) of a host path that succeeds only for a regular file (a folder, a
// FIFO, a device or a socket fails with EACCES) and never blocks in the open.
int OpenRegularFile(const std::string& hostPath, int flags, unsigned int mode);
// Host path ("/home/me/x") to the platform's spelling ("\home\me\x").
std::string PlatformPath(std::string_view hostPath);

// Where OutputDebugStringA writes: by default standard error or the file of
// VELPIN_DEBUG_OUTPUT; a sink set here receives every text instead (tests).
using DebugSink = std::function<void(std::string_view)>;
void SetDebugOutputSink(DebugSink sink);

// Message boxes: a handler set here answers every box instead of the
// backend (tests); it gets the owner, text, caption and style.
using MessageBoxHandler = std::function<int(HWND, std::string_view, std::string_view, UINT)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// ShellExecuteA: a handler set here answers instead of the desktop (tests).
using ShellExecuteHandler = std::function<INT_PTR(HWND, std::string_view operation, std::string_view file)>;
void SetShellExecuteHandler(ShellExecuteHandler handler);

// QueryPerformanceFrequency reports no counter while this is false (tests of
// the millisecond fall-back).
void SetPerformanceCounterAvailable(bool available);

}  // namespace velpin::win32
