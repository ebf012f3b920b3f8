// A program of the layer that writes or reads one registry value, for the
// tests of the registry's store across processes:
//   registry_tool set NAME TEXT [TIMES]  sets HKCU\Software\Velpin Test NAME
//                                        to TEXT TIMES times (default 1)
//   registry_tool fill NAME CHAR SIZE TIMES  the same with SIZE copies of CHAR
//   registry_tool get NAME               writes the text to the debugger output
//   registry_tool blocked NAME DIR       puts a file in the place of the
//                                        store's folder DIR after start-up,
//                                        then expects setting NAME to fail
//                                        and to leave no value
// Exit code 0, or 1 when a call fails (blocked: when one succeeds).
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kKey[] = "Software\\Velpin Test";

int Set(const std::string& name, const std::string& text, int times) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  for (int i = 0; i < times; ++i) {
    if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return 1;
    }
  }
  RegCloseKey(key);
  return 0;
}

int Get(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size);
  std::string text(size, '\0');
  if (status == ERROR_SUCCESS)
    status = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 1;
  text.resize(size > 0 && text[size - 1] == '\0' ? size - 1 : size);
  OutputDebugStringA((text + "\n").c_str());
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  std::istringstream words(commandLine);
  std::string command, name, text;
  words >> command >> name;
  if (command == "set") {
    int times = 1;
    words >> text >> times;
    return Set(name, text, times);
  }
  if (command == "fill") {
    std::string fill;
    size_t size = 0;
    int times = 1;
    words >> fill >> size >> times;
    return Set(name, std::string(size, fill.empty() ? 'x' : fill[0]), times);
  }
  if (command == "get") return Get(name);
  if (command == "blocked") {
    std::string folder;
    words >> folder;
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "in the way";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_CANTWRITE)
      return 1;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_FILE_NOT_FOUND) return 1;
    // A key that needs no writing opens; a value set below it is undone.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return 1;
    const BYTE text[] = "x";
    if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, text, sizeof text) != ERROR_CANTWRITE) return 1;
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_FILE_NOT_FOUND) return 1;
    RegCloseKey(key);
    return 0;
  }
  return 1;
}
