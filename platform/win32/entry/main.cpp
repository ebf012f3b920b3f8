// The process's main: runs after static initialisation and hands control to
// the program's WinMain, as the platform's start-up code does.
#include <windows.h>

#include "win32/kernel.h"

int main(int argc, char** argv) {
  velpin::win32::StartUp(argc, argv);
  return WinMain(GetModuleHandleA(nullptr), nullptr, velpin::win32::CommandLineTail(), SW_SHOWDEFAULT);
}
