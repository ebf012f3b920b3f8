// The registry: an in-process tree, loaded at start-up from its store (the
// file of VELPIN_REGISTRY) and written back whole on every change. Key and
// value names compare without case and keep their spelling; values keep their
// bytes exactly as stored.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/registry_store.h"
#include "host/settings.h"
#include "win32/handles.h"
#include "win32/immortal.h"
#include "win32/kernel.h"

namespace velpin::win32 {
namespace {

// Makes the map key for a name: "Software" and "SOFTWARE" both give "SOFTWARE". The cast to
// unsigned char matters because toupper is undefined for the negative values a plain char can
// hold.
std::string Fold(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return f;
}

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A node owns its children, so erasing it drops the whole subtree with its values. A Node pointer
// is good only until that node is erased or Fill rebuilds the tree.
struct Node {
  std::string name;
  std::map<std::string, std::unique_ptr<Node>> children;  // by folded name
  std::map<std::string, Value> values;                    // by folded name
};

// Holds a path and no Node pointer, so an open handle survives a rebuild by Fill. Calls that use
// the key walk the path again and learn there whether it still exists; a key deleted and made anew
// under the same path is reached by its old handles.
struct OpenKey {
  std::vector<std::string> path;  // names from the root, as spelled
  ULONG_PTR root = 0;
  REGSAM access = 0;
};

struct RegistryState {
  std::map<ULONG_PTR, Node> roots;
  std::map<ULONG_PTR, OpenKey> keys;  // by handle value
  std::string storeFile;              // empty: the tree lives in the process only
  bool loaded = false;
};

struct RootName {
  HKEY key;
  const char* name;
};
// Fill turns these names into handle values and Snapshot goes the other way. IsRoot lists the same
// handles separately: a root added there but not here would work in memory and never reach the
// store.
const RootName kRootNames[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},   {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_USERS, "HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
};

void Fill(RegistryState& state, const std::vector<host::StoredKey>& stored);

RegistryState& Registry() {
  static Immortal<RegistryState> state;
  if (!state->loaded) {
    // Set before loading is done, because Fill calls Walk and Walk calls Registry again; with the
    // flag still false that would recurse without end.
    state->loaded = true;
    state->storeFile = host::GetSettings().registryFile;
    std::vector<host::StoredKey> stored;
    std::string error;
    if (!state->storeFile.empty() && !host::ReadRegistryStore(state->storeFile, &stored, &error)) {
      // The store is left as it is: nothing runs that could write it.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", error.c_str());
      std::fflush(stderr);
      std::_Exit(2);
    }
    Fill(*state, stored);
  }
  return *state;
}

bool IsRoot(HKEY key) {
  const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(key);
  return v == reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) || v == reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER) ||
         v == reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE) || v == reinterpret_cast<ULONG_PTR>(HKEY_USERS) ||
         v == reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_CONFIG);
}

// The key a handle names: its root and path; false for a bad handle.
bool Resolve(HKEY key, OpenKey* out) {
  if (IsRoot(key)) {
    *out = OpenKey{{}, reinterpret_cast<ULONG_PTR>(key), KEY_ALL_ACCESS};
    return true;
  }
  auto it = Registry().keys.find(reinterpret_cast<ULONG_PTR>(key));
  if (it == Registry().keys.end()) return false;
  *out = it->second;
  return true;
}

// Walks to the node; with create, makes the missing keys.
Node* Walk(const OpenKey& key, bool create, bool* created = nullptr) {
  // The index makes an empty node for a root used for the first time, even without create. Collect
  // leaves an empty root out, so this does not show in the store.
  Node* node = &Registry().roots[key.root];
  for (const std::string& part : key.path) {
    const std::string folded = Fold(part);
    auto it = node->children.find(folded);
    if (it == node->children.end()) {
      if (!create) return nullptr;
      auto child = std::make_unique<Node>();
      child->name = part;
      it = node->children.emplace(folded, std::move(child)).first;
      if (created != nullptr) *created = true;
    }
    node = it->second.get();
  }
  return node;
}

// Appends the names between backslashes: "A\B" gives A and B. One trailing backslash is accepted,
// a leading or doubled one is refused. Null and "" give no parts, which means the key itself.
// After a false return, parts may still hold the names read so far.
bool SplitSubKey(LPCSTR subKey, std::vector<std::string>* parts) {
  if (subKey == nullptr) return true;
  std::string_view s(subKey);
  if (!s.empty() && s.front() == '\\') return false;
  while (!s.empty()) {
    const size_t slash = s.find('\\');
    const std::string_view part = s.substr(0, slash);
    if (part.empty() || part.size() > 255) return false;
    parts->emplace_back(part);
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  return parts->size() <= 512;
}

void Fill(RegistryState& state, const std::vector<host::StoredKey>& stored) {
  state.roots.clear();
  for (const host::StoredKey& k : stored) {
    OpenKey key;
    for (const RootName& r : kRootNames)
      if (k.root == r.name) key.root = reinterpret_cast<ULONG_PTR>(r.key);
    if (key.root == 0) continue;
    key.path = k.parts;
    // Also makes the parents that Collect left out: a stored A\B brings back A.
    Node* node = Walk(key, true);
    for (const host::StoredValue& v : k.values) node->values[Fold(v.name)] = Value{v.name, v.type, v.data};
  }
}

// The tree as the store holds it: every key with values or without subkeys
// (the keys above them follow from their paths).
void Collect(const Node& node, host::StoredKey& key, bool isRoot, std::vector<host::StoredKey>* out) {
  // If A has no values and only the child B, just A\B is stored. Once B is deleted, A has no
  // children and gets an entry of its own, without which it would be gone after the next load.
  if (!node.values.empty() || (node.children.empty() && !isRoot)) {
    host::StoredKey entry{key.root, key.parts, {}};
    for (const auto& [folded, v] : node.values) entry.values.push_back({v.name, v.type, v.data});
    out->push_back(std::move(entry));
  }
  for (const auto& [folded, child] : node.children) {
    // One path is shared by the whole recursion: a name is pushed on the way down and popped on
    // return, so that each sibling starts from the same prefix.
    key.parts.push_back(child->name);
    Collect(*child, key, false, out);
    key.parts.pop_back();
  }
}

std::vector<host::StoredKey> Snapshot() {
  std::vector<host::StoredKey> out;
  for (const RootName& r : kRootNames) {
    auto it = Registry().roots.find(reinterpret_cast<ULONG_PTR>(r.key));
    if (it == Registry().roots.end()) continue;
    host::StoredKey key{r.name, {}, {}};
    Collect(it->second, key, true, &out);
  }
  return out;
}

// Runs a change and writes the store; when the store cannot be written the
// change is undone and the call fails, so the tree never differs from the file.
template <typename Change>
LSTATUS Persisted(Change change) {
  RegistryState& state = Registry();
  if (state.storeFile.empty()) return change();
  // Taken before the change runs, as it is what a failed write goes back to.
  const std::vector<host::StoredKey> before = Snapshot();
  const LSTATUS result = change();
  // Nothing is undone here, so a change that reports failure must have left the tree untouched.
  if (result != ERROR_SUCCESS) return result;
  std::string error;
  if (host::WriteRegistryStore(state.storeFile, Snapshot(), &error)) return ERROR_SUCCESS;
  // This replaces the nodes, so a caller must not use a Node pointer it took earlier once
  // Persisted has returned ERROR_CANTWRITE.
  Fill(state, before);
  OutputDebugStringA((error + "\n").c_str());
  return ERROR_CANTWRITE;
}

HKEY NewKeyHandle(OpenKey key) {
  const HKEY h = NewHandle<HKEY>();
  Registry().keys.emplace(reinterpret_cast<ULONG_PTR>(h), std::move(key));
  return h;
}

}  // namespace
}  // namespace velpin::win32

namespace velpin::win32 {
// The first call to Registry does the loading, so calling this early makes an unreadable store end
// the process here and not at some later registry call.
void LoadRegistryStore() { Registry(); }
}  // namespace velpin::win32

using namespace velpin::win32;

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  if (!Resolve(key, &base)) return ERROR_INVALID_HANDLE;
  if (options != 0 && options != 8 /* REG_OPTION_OPEN_LINK */) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> parts;
  if (!SplitSubKey(subKey, &parts)) return ERROR_FILE_NOT_FOUND;
  OpenKey opened = base;
  opened.path.insert(opened.path.end(), parts.begin(), parts.end());
  // The requested access is only recorded here; later calls test it. A handle opened without
  // KEY_SET_VALUE opens normally and is then refused by RegSetValueExA.
  opened.access = access;
  // Tells a handle whose own key has been deleted from a subkey that was never there.
  if (Walk(base, false) == nullptr) return 1018;  // ERROR_KEY_DELETED
  if (Walk(opened, false) == nullptr) return ERROR_FILE_NOT_FOUND;
  *result = NewKeyHandle(std::move(opened));
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access,
                               const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (result == nullptr || subKey == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  if (!Resolve(key, &base)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (!SplitSubKey(subKey, &parts)) return ERROR_INVALID_PARAMETER;
  // The right is needed only to go below the handle's key; an empty subkey just yields another
  // handle to the same key.
  if (!parts.empty() && !IsRoot(key) && !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  if (Walk(base, false) == nullptr) return 1018;
  OpenKey opened = base;
  opened.path.insert(opened.path.end(), parts.begin(), parts.end());
  opened.access = access;
  bool created = false;
  // Only a missing key goes through Persisted, so that opening an existing one does not rewrite
  // the store.
  if (Walk(opened, false) == nullptr) {
    const LSTATUS stored = Persisted([&]() -> LSTATUS {
      Walk(opened, true, &created);
      return ERROR_SUCCESS;
    });
    if (stored != ERROR_SUCCESS) return stored;
  }
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewKeyHandle(std::move(opened));
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  OpenKey k;
  if (!Resolve(key, &k)) return ERROR_INVALID_HANDLE;
  if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Node* node = Walk(k, false);
  if (node == nullptr) return 1018;
  // A null name and "" mean the same value, the one kept under the empty name.
  auto it = node->values.find(Fold(name != nullptr ? name : ""));
  if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
  const Value& v = it->second;
  if (type != nullptr) *type = v.type;
  const DWORD needed = static_cast<DWORD>(v.data.size());
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  // For 4 stored bytes and a buffer of 2, nothing is copied and size becomes 4, so the caller can
  // retry with enough room. The type has been reported by then.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed > 0) std::memcpy(data, v.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  OpenKey k;
  if (!Resolve(key, &k)) return ERROR_INVALID_HANDLE;
  if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (data == nullptr && size != 0) return 998;  // ERROR_NOACCESS
  // Exactly 1 MiB still passes. Null data with size 0 also gets here and stores an empty value.
  if (size > 1024u * 1024u) return ERROR_INVALID_PARAMETER;
  Node* node = Walk(k, false);
  if (node == nullptr) return 1018;
  Value v;
  v.name = name != nullptr ? name : "";
  v.type = type;
  if (size > 0) v.data.assign(data, data + size);
  return Persisted([&]() -> LSTATUS {
    // The whole value is replaced, so it takes on the new spelling of its name, whereas an
    // existing key keeps the spelling it was created with.
    node->values[Fold(v.name)] = std::move(v);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  OpenKey k;
  if (!Resolve(key, &k)) return ERROR_INVALID_HANDLE;
  if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Node* node = Walk(k, false);
  if (node == nullptr) return 1018;
  const std::string folded = Fold(name != nullptr ? name : "");
  // Checked ahead of Persisted, so that a missing value causes no write of the store.
  if (node->values.find(folded) == node->values.end()) return ERROR_FILE_NOT_FOUND;
  return Persisted([&]() -> LSTATUS {
    node->values.erase(folded);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  OpenKey k;
  if (!Resolve(key, &k)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (subKey == nullptr || !SplitSubKey(subKey, &parts) || parts.empty()) return ERROR_INVALID_PARAMETER;
  OpenKey parent = k;
  // For "A\B" the parent path gains A, and B is then looked up among its children, since erasing
  // has to be done from the parent's map.
  parent.path.insert(parent.path.end(), parts.begin(), parts.end() - 1);
  Node* node = Walk(parent, false);
  if (node == nullptr) return ERROR_FILE_NOT_FOUND;
  auto it = node->children.find(Fold(parts.back()));
  if (it == node->children.end()) return ERROR_FILE_NOT_FOUND;
  // Only a key without subkeys can go; its values go with it. Handles still open on it get
  // ERROR_KEY_DELETED from the value calls.
  if (!it->second->children.empty()) return ERROR_ACCESS_DENIED;
  const std::string folded = it->first;
  return Persisted([&]() -> LSTATUS {
    node->children.erase(folded);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  // The predefined roots have no entry in keys, so closing one does nothing and succeeds. Any
  // other handle can be closed once; a second close finds no entry and fails.
  if (IsRoot(key)) return ERROR_SUCCESS;
  return Registry().keys.erase(reinterpret_cast<ULONG_PTR>(key)) > 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
