// The media search over its eight places, the SDK media folder read from the
// registry, and the texture loader on the patch programs' texture.
#include "apputil.h"
#include "d3dhelper.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <mbstring.h>
#include <gtest/gtest.h>

#include "test_window.h"
#include "win32/kernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Run by hand (not through CTest), the test still keeps its registry out of
// the user's store.
[[maybe_unused]] const int kTestStore = setenv("VELPIN_REGISTRY", VELPIN_TEST_REGISTRY, 0);

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// What the search asked the platform, and the executable it is shown.
struct Calls {
  // The hooks below are plain functions without a context argument, so they record into one
  // global. After a single search from an empty list, entry n - 1 is the query for place n.
  std::vector<std::string> queried;
  int moduleNames = 0;
  int keyOpens = 0;
  std::string exePath;
} g_calls;

DWORD WINAPI CountingAttributes(LPCSTR path) {
  g_calls.queried.push_back(path);
  // The real query still runs, so a place counts as found only when the test has put something on
  // the disk.
  return GetFileAttributesA(path);
}

DWORD WINAPI FakeModuleName(HMODULE, LPSTR path, DWORD size) {
  ++g_calls.moduleNames;
  // The copy is cut to size - 1 characters and terminated, and the return value is then size, as
  // GetModuleFileNameA reports a cut path.
  lstrcpynA(path, g_calls.exePath.c_str(), static_cast<int>(size));
  return static_cast<DWORD>(std::min<size_t>(g_calls.exePath.size(), size));
}

LSTATUS WINAPI CountingOpen(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  ++g_calls.keyOpens;
  return RegOpenKeyExA(key, subKey, options, access, result);
}

const MediaSearchSource kCounting = {CountingAttributes, FakeModuleName, CountingOpen, RegQueryValueExA,
                                     RegCloseKey};

std::string Platform(const fs::path& p) {
  std::string s = p.string();
  // std::filesystem gives '/' here while results are compared as text with backslashes: "/tmp/a"
  // becomes "\tmp\a".
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

void SetSdkPath(const void* bytes, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "SDK Samples Path", 0, REG_SZ, static_cast<const BYTE*>(bytes), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetSdkText(const std::string& text, bool terminated = true) {
  // The byte count decides whether the terminator is stored: "\sdk" is written as 5 bytes with it
  // and as 4 without.
  SetSdkPath(text.c_str(), static_cast<DWORD>(text.size() + (terminated ? 1 : 0)));
}

void RemoveSdkKey() {
  // The result is ignored, so this may also be called when the key is already gone.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK");
}

// A tree with one folder per place: the current folder a/b/cur, the
// executable x/y/bin/Prog.exe with its namesake x/y/Prog, the SDK's sdk/Media.
class MediaSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable. canonical then
    // resolves links, so that the root's text agrees with the current folder as the search sees
    // it.
    char pattern[] = "/tmp/velpin-media-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern);
    for (const char* d : {"a/b/cur", "x/y/bin", "x/y/Prog", "sdk/Media"}) fs::create_directories(root_ / d);
    saved_ = fs::current_path();
    fs::current_path(root_ / "a/b/cur");
    g_calls = Calls{};
    g_calls.exePath = Platform(root_ / "x/y/bin/Prog.exe");
    AppUtil_MediaSearchUseSource(&kCounting);
    SetSdkText(Platform(root_ / "sdk"));
  }
  void TearDown() override {
    AppUtil_MediaSearchUseSource(nullptr);
    RemoveSdkKey();
    // The process has to leave the tree before it is deleted, or later tests would start in a
    // folder that no longer exists.
    fs::current_path(saved_);
    fs::remove_all(root_);
  }

  // The folder of place 1 to 8 and the text the search returns for it.
  fs::path Folder(int place) const {
    static const char* const folders[] = {"a/b/cur", "a/b", "a", "x/y/bin", "x/y", "x", "x/y/Prog", "sdk/Media"};
    return root_ / folders[place - 1];
  }
  std::string Expected(int place, const std::string& leaf) const {
    const std::string exe = Platform(root_ / "x/y/bin");
    // Results are compared as text, so each place keeps its own form: places 2 and 3 stay
    // relative, and places 5 to 7 keep their ".." unresolved. Place 7 adds the executable's name
    // without ".exe", so x\y\bin\..\Prog stands for x\y\Prog.
    switch (place) {
      case 1: return Platform(root_ / "a/b/cur") + "\\" + leaf;
      case 2: return "..\\" + leaf;
      case 3: return "..\\..\\" + leaf;
      case 4: return exe + "\\" + leaf;
      case 5: return exe + "\\..\\" + leaf;
      case 6: return exe + "\\..\\..\\" + leaf;
      case 7: return exe + "\\..\\Prog\\" + leaf;
      default: return Platform(root_ / "sdk") + "\\Media\\" + leaf;
    }
  }
  void Put(int place, const std::string& leaf = "Lumbrel.tga") const {
    std::ofstream(Folder(place) / leaf) << "x";
  }
  void Clear(int place, const std::string& leaf = "Lumbrel.tga") const { fs::remove(Folder(place) / leaf); }

  fs::path root_, saved_;
};

TEST_F(MediaSearch, EachPlaceInTurnIsFoundInItsOwnFormAfterOneQueryPerEarlierPlace) {
  for (int place = 1; place <= 8; ++place) {
    SCOPED_TRACE(place);
    Put(place);
    // This clears the list and the counters but carries exePath over; the new value is complete
    // before it is assigned, so it can read the old one.
    g_calls = Calls{{}, 0, 0, g_calls.exePath};
    char result[MAX_PATH];
    memset(result, 'z', sizeof result);
    EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga"), S_OK);
    EXPECT_EQ(std::string(result), Expected(place, "Lumbrel.tga"));
    // One attribute query per candidate tried, the executable's path only
    // from place 4 on, the registry only for place 8.
    ASSERT_EQ(g_calls.queried.size(), static_cast<size_t>(place));
    EXPECT_EQ(g_calls.moduleNames, place >= 4 ? 1 : 0);
    EXPECT_EQ(g_calls.keyOpens, place == 8 ? 1 : 0);
    // The first query is left out of this comparison; the test of folder-qualified names checks
    // its full path.
    for (int earlier = 2; earlier < place; ++earlier) EXPECT_EQ(g_calls.queried[earlier - 1], Expected(earlier, "Lumbrel.tga"));
    Clear(place);
  }
}

TEST_F(MediaSearch, TheEarlierOfTwoPlacesWinsAndEverySearchStartsAfresh) {
  const std::pair<int, int> pairs[] = {{1, 8}, {3, 5}, {4, 7}, {7, 8}};
  for (auto [first, second] : pairs) {
    SCOPED_TRACE(first);
    Put(first);
    Put(second);
    char result[MAX_PATH];
    EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga"), S_OK);
    EXPECT_EQ(std::string(result), Expected(first, "Lumbrel.tga"));
    Clear(first);
    // Nothing is remembered: the next search finds the later place.
    EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga"), S_OK);
    EXPECT_EQ(std::string(result), Expected(second, "Lumbrel.tga"));
    Clear(second);
  }
}

TEST_F(MediaSearch, AFolderQualifiedNameIsLookedUpByItsLeafFromThePlaceOnwards) {
  // Place 1 is not in the list because its query keeps the folder and asks for cur\Textures\x.tga;
  // from place 2 on only the leaf is used.
  for (int place : {2, 4, 7, 8}) {
    SCOPED_TRACE(place);
    Put(place, "x.tga");
    g_calls.queried.clear();
    char result[MAX_PATH];
    EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Textures\\x.tga"), S_OK);
    EXPECT_EQ(std::string(result), Expected(place, "x.tga"));
    EXPECT_EQ(g_calls.queried.front(), Platform(root_ / "a/b/cur/Textures/x.tga"));
    Clear(place, "x.tga");
  }
}

TEST_F(MediaSearch, NowhereGivesNotFoundWithTheNameOrFailsEmptyWithoutTheSdkEntry) {
  char result[MAX_PATH];
  EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Textures\\Lumbrel.tga"), kNotFound);
  // The name comes back as it was passed, folder included, although the later places were searched
  // by the leaf.
  EXPECT_STREQ(result, "Textures\\Lumbrel.tga");
  EXPECT_EQ(g_calls.queried.size(), 8u);

  // The registry entry decides between the two failures: with it, eight misses give not found;
  // without it, the search ends in E_FAIL after seven.
  RemoveSdkKey();
  memset(result, 'z', sizeof result);
  EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga"), E_FAIL);
  EXPECT_STREQ(result, "");
  EXPECT_EQ(g_calls.queried.size(), 8u + 7u);  // candidate 8 is never tried

  // An SDK text that leaves no room for "\Media\": E_INVALIDARG, empty.
  SetSdkText(std::string(253, 'a'));
  // 253 characters, 7 for "\Media\" and the terminator make 261, one more than MAX_PATH.
  memset(result, 'z', sizeof result);
  EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga"), E_INVALIDARG);
  EXPECT_STREQ(result, "");
}

TEST_F(MediaSearch, ArgumentsAndTheResultBuffersBounds) {
  char result[MAX_PATH];
  memset(result, 'z', sizeof result);
  // The smallest size accepted is 10: 9 is refused before a query is made or the buffer is
  // written.
  EXPECT_EQ(AppUtil_LocateMediaFile(result, 9, "Lumbrel.tga"), E_INVALIDARG);
  EXPECT_EQ(AppUtil_LocateMediaFile(nullptr, MAX_PATH, "Lumbrel.tga"), E_INVALIDARG);
  EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, nullptr), E_INVALIDARG);
  EXPECT_EQ(result[0], 'z');  // untouched
  EXPECT_TRUE(g_calls.queried.empty());

  Put(1);
  // A small buffer shortens the path and the call still returns S_OK, so success does not prove
  // that the text is whole. Size 10 keeps 9 characters and the terminator, which turns
  // "Lumbrel.tga" into "Lumbrel.t" below.
  EXPECT_EQ(AppUtil_LocateMediaFile(result, 10, "Lumbrel.tga"), S_OK);
  EXPECT_EQ(std::string(result), Expected(1, "Lumbrel.tga").substr(0, 9));
  Clear(1);
  EXPECT_EQ(AppUtil_LocateMediaFile(result, 10, "Lumbrel.tga"), kNotFound);
  EXPECT_STREQ(result, "Lumbrel.t");

  // A full path of 260 characters or more cannot be searched.
  const std::string longName(MAX_PATH, 'n');
  EXPECT_EQ(AppUtil_LocateMediaFileA(result, MAX_PATH, longName.c_str()), E_FAIL);
  EXPECT_STREQ(result, "");
}

TEST_F(MediaSearch, AFolderNamedLikeTheFileCountsAsFound) {
  // The search accepts whatever has attributes and does not ask whether it is a file, so the
  // texture loader has to deal with such a folder itself, as tested further down.
  fs::create_directory(Folder(2) / "Lumbrel.tga");
  char result[MAX_PATH];
  EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga"), S_OK);
  EXPECT_STREQ(result, "..\\Lumbrel.tga");
}

// The platform always gives a full path; without a backslash the text stays
// whole as the folder and the name stays empty.
TEST_F(MediaSearch, AnExecutablePathWithoutBackslashLeavesTheNameEmpty) {
  g_calls.exePath = "Prog.exe";
  char result[MAX_PATH];
  EXPECT_EQ(AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga"), kNotFound);
  ASSERT_EQ(g_calls.queried.size(), 8u);
  EXPECT_EQ(g_calls.queried[3], "Prog.exe\\Lumbrel.tga");
  EXPECT_EQ(g_calls.queried[6], "Prog.exe\\..\\\\Lumbrel.tga");
}

// In a double-byte code page the executable's last backslash is never the
// trail byte of a character: "Pro\x95\x5C" is one name, not a folder.
TEST_F(MediaSearch, TheExecutablesFolderEndsAtItsLastRealBackslash) {
  const std::string folder = Platform(root_ / "x/y/bin");
  g_calls.exePath = folder + "\\Pro\x95\x5C.exe";
  // 932 is the Shift-JIS code page, where 0x95 is a lead byte and 0x5C, the backslash's own value,
  // can be its trail byte. Looking for the last backslash byte by byte would cut this name in two.
  ASSERT_EQ(_setmbcp(932), 0);
  char result[MAX_PATH];
  const HRESULT hr = AppUtil_LocateMediaFile(result, MAX_PATH, "Lumbrel.tga");
  // The code page holds for the whole process, so it is put back before the checks, some of which
  // can leave the test early.
  ASSERT_EQ(_setmbcp(1252), 0);
  EXPECT_EQ(hr, kNotFound);
  ASSERT_EQ(g_calls.queried.size(), 8u);
  EXPECT_EQ(g_calls.queried[3], folder + "\\Lumbrel.tga");
  EXPECT_EQ(g_calls.queried[6], folder + "\\..\\Pro\x95\x5C\\Lumbrel.tga");
}

TEST_F(MediaSearch, TheSdkMediaFolderFitsOrIsRefused) {
  struct Case {
    size_t length;
    bool terminated;
    HRESULT expected;
  };
  // The limit is 252 characters: with 7 for "\Media\" and 1 for the terminator they fill the 260
  // bytes exactly. Whether the stored text had a terminator makes no difference to that sum, so
  // both rows of 252 pass and both of 253 are refused.
  const Case cases[] = {
      {252, true, S_OK}, {252, false, S_OK}, {253, true, E_INVALIDARG}, {253, false, E_INVALIDARG},
      {259, true, E_INVALIDARG},  // the whole buffer with its terminator
      {260, false, E_INVALIDARG},  // the whole buffer, no terminator
      {260, true, E_FAIL},         // more than the buffer holds: the read fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length * 2 + c.terminated);
    SetSdkText(std::string(c.length, 'a'), c.terminated);
    char folder[MAX_PATH];
    memset(folder, 'z', sizeof folder);
    EXPECT_EQ(AppUtil_SdkMediaFolderA(folder, MAX_PATH), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(std::string(folder), std::string(c.length, 'a') + "\\Media\\");
    }
    // This holds for the refused rows as well: the buffer has to be terminated within its size
    // whatever the result.
    EXPECT_LT(strlen(folder), sizeof folder);
  }
}

TEST_F(MediaSearch, AnSdkTextStoredWithoutTerminatorEndsAtItsLength) {
  // Stale bytes after a short text never reach the media path.
  SetSdkText("\\sdk", false);
  char folder[MAX_PATH];
  memset(folder, 'z', sizeof folder);
  EXPECT_EQ(AppUtil_SdkMediaFolder(folder, MAX_PATH), S_OK);
  EXPECT_STREQ(folder, "\\sdk\\Media\\");

  EXPECT_EQ(AppUtil_SdkMediaFolder(nullptr, MAX_PATH), E_INVALIDARG);
  EXPECT_EQ(AppUtil_SdkMediaFolder(folder, 0), E_INVALIDARG);
  RemoveSdkKey();
  EXPECT_EQ(AppUtil_SdkMediaFolder(folder, MAX_PATH), E_FAIL);
  EXPECT_STREQ(folder, "");
}

// ---------------------------------------------------------------------------
// The texture loader on "Lumbrel.tga" in a copy of a patch program's run folder.

class LoadTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_.Open());
    device_ = screen_.device;
    char pattern[] = "/tmp/velpin-lumbrel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern);
    fs::create_directories(root_ / "Velpin5");
    saved_ = fs::current_path();
    // The tests run one level below root_, which makes root_ itself place 2 of the search.
    fs::current_path(root_ / "Velpin5");
  }
  void TearDown() override {
    RemoveSdkKey();
    fs::current_path(saved_);
    EXPECT_EQ(screen_.Close(), 0u);
    fs::remove_all(root_);
  }

  velpin::test::TestDevice screen_;
  IDirect3DDevice9* device_ = nullptr;
  fs::path root_, saved_;
};

TEST_F(LoadTexture, LumbrelLoadsAtItsSizeWithTexelsEqualToItsPixels) {
  for (const char* program : {"Velpin4", "Velpin5"}) {
    SCOPED_TRACE(program);
    const fs::path source = fs::path(VELPIN_EXAMPLES_DIR) / program / "Lumbrel.tga";
    fs::copy_file(source, root_ / "Velpin5" / "Lumbrel.tga", fs::copy_options::overwrite_existing);

    // The file read here on its own: an uncompressed 24-bit image.
    std::ifstream in(source, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(file.size(), 18u);
    ASSERT_EQ(file[2], 2);    // true colour, uncompressed
    ASSERT_EQ(file[16], 24);  // bits per pixel
    const UINT width = file[12] | (file[13] << 8), height = file[14] | (file[15] << 8);
    ASSERT_GE(width, 256u);
    ASSERT_GE(height, 256u);
    // The file must be exactly the 18-byte header, an ID field of file[0] bytes and 3 bytes per
    // pixel. The loops below rely on this to stay inside the buffer, and size_t keeps the product
    // from wrapping at 32 bits.
    ASSERT_EQ(file.size(), 18u + file[0] + size_t{width} * height * 3);
    // Bit 0x20 of the descriptor byte means that the top row comes first. Otherwise rows run from
    // the bottom up, and texel row 0 of a 256-row image is file row 255.
    const bool topFirst = (file[17] & 0x20) != 0;

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DHelper_LoadTexture(device_, "Lumbrel.tga", &texture, D3DFMT_UNKNOWN), S_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, width);
    EXPECT_EQ(desc.Height, height);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    ASSERT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(texture->GetLevelCount(), 1u);  // a full mip chain
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    size_t mismatches = 0;
    for (UINT y = 0; y < height; ++y) {
      const unsigned char* row = file.data() + 18 + file[0] + size_t{topFirst ? y : height - 1 - y} * width * 3;
      // Pitch counts bytes and may exceed width * 4, so the start of the row is found before the
      // cast to DWORD.
      const auto* texels = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < width; ++x) {
        // The file stores blue, green, red: the bytes 0x10, 0x20, 0x30 make 0x302010.
        const DWORD pixel = (DWORD{row[x * 3 + 2]} << 16) | (DWORD{row[x * 3 + 1]} << 8) | row[x * 3];
        // The top byte of an X8R8G8B8 texel carries no colour, so it is masked off. Counting the
        // differences gives one failure for a bad image instead of one per texel.
        mismatches += (texels[x] & 0xFFFFFF) != pixel;
      }
    }
    texture->UnlockRect(0);
    EXPECT_EQ(mismatches, 0u);
    // The test holds this reference and has to give it back before TearDown closes the device.
    texture->Release();
  }
}

TEST_F(LoadTexture, AMissingFileIsNotFoundAndAFolderOfItsNameFailsInLoading) {
  // This fixture never creates the sdk folder. The registry entry alone makes place 8 an ordinary
  // miss, so the result is not found and not the E_FAIL of a missing entry.
  SetSdkText(Platform(root_ / "sdk"));
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(D3DHelper_LoadTexture(device_, "Lumbrel.tga", &texture, D3DFMT_UNKNOWN), kNotFound);
  EXPECT_EQ(texture, nullptr);
  RemoveSdkKey();
  EXPECT_EQ(D3DHelper_LoadTexture(device_, "Lumbrel.tga", &texture, D3DFMT_UNKNOWN), E_FAIL);

  fs::create_directory(root_ / "Lumbrel.tga");  // the run folder's parent
  // The search now succeeds at place 2, so the failure comes from loading the folder and must
  // carry another code than not found.
  const HRESULT hr = D3DHelper_LoadTexture(device_, "Lumbrel.tga", &texture, D3DFMT_UNKNOWN);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, kNotFound);
  EXPECT_EQ(texture, nullptr);
}

// Whatever stands in the texture's place, the load fails, creates nothing and
// says in one debugger line which file it was and why: the programs' box
// only says that media is missing.
TEST_F(LoadTexture, AFileThatDoesNotLoadIsNamedWithItsReasonInTheDebugOutput) {
  const fs::path lumbrel = root_ / "Velpin5" / "Lumbrel.tga";
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the loader opens it.
  auto write = [&](const std::string& bytes) { std::ofstream(lumbrel, std::ios::binary) << bytes; };
  // An 18-byte TGA header: uncompressed true colour, 24 bits, w x h.
  auto header = [](unsigned w, unsigned h) {
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = static_cast<char>(w & 0xFF), t[13] = static_cast<char>(w >> 8);
    t[14] = static_cast<char>(h & 0xFF), t[15] = static_cast<char>(h >> 8);
    t[16] = 24;
    return t;
  };
  // The file stands in the current folder, place 1, whose result is a full path; when the search
  // finds nothing, the line starts with the bare name instead.
  const std::string found = Platform(lumbrel) + ": cannot load the texture 'Lumbrel.tga': ";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string line;  // the start of the one line written
  } cases[] = {
      {"missing", [] {}, "Lumbrel.tga: cannot load the texture 'Lumbrel.tga': not found around the current folder"},
      {"SDK folder too long", [] { SetSdkText(std::string(MAX_PATH - 6, 'a')); },
       "Lumbrel.tga: cannot load the texture 'Lumbrel.tga': not found around the current folder and the program's "
       "folder, and the graphics SDK's folder in the registry is too long"},
      {"empty", [&] { write(""); }, found + "not a whole TGA, BMP or PNG image"},
      {"cut header", [&] { write(header(256, 256).substr(0, 10)); }, found + "not a whole TGA, BMP or PNG image"},
      {"huge dimensions", [&] { write(header(65535, 65535) + "abc"); }, found + "not a whole TGA, BMP or PNG image"},
      {"pixels cut short", [&] { write(header(4, 4) + std::string(20, 'x')); }, found + "not a whole TGA, BMP or PNG image"},
      {"folder", [&] { fs::create_directory(lumbrel); }, found + "cannot be read: a folder, a FIFO or a device"},
      {"fifo", [&] { ASSERT_EQ(mkfifo(lumbrel.c_str(), 0644), 0); }, found + "cannot be read: a folder, a FIFO or a device"},
  };
  // The 4 x 4 image needs 48 bytes of pixels and gets 20; the 65535 x 65535 one claims about 12.9
  // billion and gets 3. The FIFO has no writer, so a loader that simply opened it for reading
  // would block.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lumbrel);
    RemoveSdkKey();
    c.make();
    std::vector<std::string> out;
    // The sink receives a view, so the text is copied. It refers to this round's vector and must
    // be removed before the round ends.
    velpin::win32::SetDebugOutputSink([&](std::string_view t) { out.emplace_back(t); });
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = D3DHelper_LoadTexture(device_, "Lumbrel.tga", &texture, D3DFMT_UNKNOWN);
    velpin::win32::SetDebugOutputSink(nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(texture, nullptr);
    ASSERT_EQ(out.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next check wants the first newline to be the last character, which means exactly one
    // line.
    EXPECT_EQ(out[0].rfind(c.line, 0), 0u) << out[0];
    EXPECT_EQ(out[0].find('\n'), out[0].size() - 1) << out[0];
  }
  fs::remove_all(lumbrel);
}

}  // namespace
