// The machine the Direct3D object describes: adapters, desktops, display
// modes, device types and their capabilities, and the failures a test can
// inject. By default it is built from the host's desktop; VELPIN_MACHINE=FILE
// replaces it with a description (format in README.md).
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velpin::d3d9 {

struct DeviceTypeDesc {
  bool present = true;
  D3DCAPS9 caps{};
};

struct AdapterDesc {
  std::string description;
  std::string driver;
  std::string deviceName;
  DWORD vendorId = 0;
  DWORD deviceId = 0;
  D3DDISPLAYMODE desktop{};  // Format is X8R8G8B8 or R5G6B5
  std::vector<D3DDISPLAYMODE> modes;  // fullscreen modes, all X8R8G8B8
  DeviceTypeDesc hal;
  DeviceTypeDesc ref;
  // The default machine follows the host's desktop as it changes.
  bool liveDesktop = false;
};

struct InjectedFailures {
  bool createReturnsNull = false;
  bool halCreateFails = false;
  bool resetFails = false;
  bool loseDevice = false;
  std::uint64_t lostAtFrame = 0;        // lost once this many frames were presented
  std::uint64_t resettableAtFrame = 0;  // frame from which the lost device may be reset
};

struct Machine {
  std::vector<AdapterDesc> adapters;
  InjectedFailures failures;
};

// The caps this software device reports for HAL (hardware T&L, pure device)
// or REF (software vertex processing only).
D3DCAPS9 DefaultCaps(D3DDEVTYPE type, UINT adapter);

// The machine from the host's desktop.
Machine DefaultMachine();

// Parses a description; false with "FILE(LINE): error: ..." in *error.
bool ParseMachine(std::string_view text, std::string_view fileName, Machine* out, std::string* error);
bool LoadMachineFile(const std::string& path, Machine* out, std::string* error);

// The process's machine: VELPIN_MACHINE when set (a bad file ends the process
// with the error on stderr and exit code 2), else DefaultMachine(). Read once.
const Machine& CurrentMachine();
// Test hook: replaces the process's machine until the next call.
void SetMachineForTesting(const Machine& machine);

}  // namespace velpin::d3d9
