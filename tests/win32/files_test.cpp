// Files, paths and modules with the platform's '\' semantics.
#include <gtest/gtest.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "subprocess.h"
#include "win32/kernel.h"

namespace {

// Run by hand (not through CTest), the test still keeps its registry out of
// the user's store.
[[maybe_unused]] const int kTestStore = setenv("VELPIN_REGISTRY", VELPIN_TEST_REGISTRY, 0);


using velpin::test::TempFolder;

// Runs each test inside a fresh temporary folder.
class InTempFolder : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is saved before the change
  // and relative names in the tests then resolve inside the folder.
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
  }
  // Runs before the fixture's members are destroyed, so the process has already left the folder
  // when its object goes away.
  void TearDown() override { std::filesystem::current_path(previous); }
  TempFolder folder;
  std::filesystem::path previous;
};

// The bytes include 0x0A and 0x0D, so a text translation on either the writing or the reading side
// would change the size or the content.
TEST_F(InTempFolder, ShaderPathWrittenWithFopenReadsBackWithOpen) {
  std::filesystem::create_directory("Shader");
  const unsigned char tokens[] = {0x01, 0x01, 0xFE, 0xFF, 0x0A, 0x0D, 0xFF, 0xFF, 0x00, 0x00};
  FILE* f = fopen("Shader\\x.bin", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(tokens, 1, sizeof tokens, f), sizeof tokens);
  ASSERT_EQ(fclose(f), 0);
  // Asked with a forward slash and outside the layer: this shows a folder holding x.bin, not one
  // file whose name contains a backslash.
  EXPECT_TRUE(std::filesystem::exists("Shader/x.bin"));

  const int fd = _open("Shader\\x.bin", _O_BINARY | _O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_filelength(fd), static_cast<long>(sizeof tokens));
  unsigned char back[32] = {};
  // 32 bytes are asked for and 10 are returned; the next read gives 0 for the end of the file, not
  // the -1 of an error.
  EXPECT_EQ(_read(fd, back, sizeof back), static_cast<int>(sizeof tokens));  // short at the end
  EXPECT_EQ(std::memcmp(back, tokens, sizeof tokens), 0);
  EXPECT_EQ(_read(fd, back, sizeof back), 0);
  EXPECT_EQ(_close(fd), 0);

  // The name as the program spells it, whatever its case on disk.
  const int other = _open("shader\\X.BIN", _O_BINARY | _O_RDONLY);
  EXPECT_GE(other, 0);
  _close(other);
  EXPECT_EQ(_open("Shader\\missing.bin", _O_BINARY | _O_RDONLY), -1);
  EXPECT_EQ(_filelength(-1), -1);
  EXPECT_EQ(_read(-1, back, 4), -1);
}

// A FIFO, a device or a folder where the program expects a file is refused
// at once by both ways of opening (a FIFO without a writer must not block);
// "w" still empties a regular file, and "wx" refuses an existing one.
TEST_F(InTempFolder, SpecialFilesAreRefusedWithoutBlocking) {
  std::filesystem::create_directory("Shader");
  ASSERT_EQ(::mkfifo("Shader/basic.bin", 0644), 0);
  std::filesystem::create_directory("folder");
  // The names cover a FIFO, two devices and a folder; the two device names also show that a path
  // with forward slashes reaches the same check.
  for (const char* name : {"Shader\\basic.bin", "/dev/zero", "/dev/null", "folder"}) {
    SCOPED_TRACE(name);
    // Cleared before each call, since an EACCES left by the previous name would otherwise satisfy
    // the check below.
    errno = 0;
    EXPECT_EQ(_open(name, _O_BINARY | _O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    // Every mode must give the same EACCES, also where POSIX itself would report something else,
    // such as EISDIR for a folder opened for writing.
    for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
      errno = 0;
      EXPECT_EQ(fopen(name, mode), nullptr) << mode;
      EXPECT_EQ(errno, EACCES) << mode;
    }
  }
  // Ten bytes are cut to the two of "ab"; without the emptying the file would read "ab23456789".
  // Appending "c" then gives "abc".
  folder.Write("full.txt", "0123456789");
  FILE* f = fopen("full.txt", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_GE(fputs("ab", f), 0);
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(velpin::test::ReadFile("full.txt"), "ab");
  f = fopen("full.txt", "ab");
  ASSERT_NE(f, nullptr);
  fputs("c", f);
  fclose(f);
  EXPECT_EQ(velpin::test::ReadFile("full.txt"), "abc");
  // The x makes creation exclusive: the existing full.txt is refused with EEXIST, while the same
  // mode creates new.txt.
  EXPECT_EQ(fopen("full.txt", "wxb"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  f = fopen("new.txt", "wxb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST_F(InTempFolder, TextModeReadsLinesWithoutCarriageReturns) {
  // The literal is split after \x1A because the "af" of "after" would otherwise be read as more
  // hex digits of the escape.
  folder.Write("t.txt", "a\r\nb\r\r\nc\x1A" "after");
  const int fd = _open("t.txt", _O_RDONLY);
  ASSERT_GE(fd, 0);
  char text[32] = {};
  // Only a CR directly before an LF is dropped, and 0x1A ends the text. So "a\r\n" gives 2 bytes,
  // "b\r\r\n" gives 3 with one CR left, and "c" gives 1: 6 in all.
  EXPECT_EQ(_read(fd, text, sizeof text), 6);
  EXPECT_EQ(std::string(text, 6), "a\nb\r\nc");
  _close(fd);
  // The way back: each LF is stored as CR LF, so the caller's 4 bytes become 6 on disk, which
  // ReadFile sees.
  const int out = _open("w.txt", _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
  ASSERT_GE(out, 0);
  EXPECT_EQ(_write(out, "x\ny\n", 4), 4);  // counted in the caller's bytes
  _close(out);
  EXPECT_EQ(velpin::test::ReadFile("w.txt"), "x\r\ny\r\n");
}

// The folder "other" is never created, so the name is worked out from the text alone. From
// /tmp/abc, for example, the result is \tmp\other\b.txt, with backslashes and no drive letter.
TEST_F(InTempFolder, FullPathNamesResolveDotsAndPointAtTheFilePart) {
  char buffer[MAX_PATH];
  LPSTR filePart = nullptr;
  const std::string cwd = std::filesystem::current_path().string();
  std::string expected = cwd.substr(0, cwd.find_last_of('/')) + "/other/b.txt";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  const DWORD n = GetFullPathNameA("..\\other\\.\\b.txt", MAX_PATH, buffer, &filePart);
  // On success the count leaves out the terminator; the call with the 4-byte buffer below counts
  // it, hence the + 1 there.
  ASSERT_EQ(n, expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, "b.txt");
  // Too small: the size needed, terminator included.
  char tiny[4];
  EXPECT_EQ(GetFullPathNameA("..\\other\\.\\b.txt", sizeof tiny, tiny, &filePart), expected.size() + 1);
  // A trailing backslash is kept and means there is no file part, so the pointer must come back
  // null rather than point at an empty string.
  const DWORD folderLength = GetFullPathNameA("Shader\\", MAX_PATH, buffer, &filePart);
  EXPECT_EQ(folderLength, std::strlen(buffer));
  EXPECT_EQ(filePart, nullptr);
  EXPECT_EQ(buffer[std::strlen(buffer) - 1], '\\');
}

TEST_F(InTempFolder, FileAttributesTellFoldersFromFilesAndMissingOnes) {
  std::filesystem::create_directory("Media");
  folder.Write("Media/Lumbrel.tga", "x");
  EXPECT_EQ(GetFileAttributesA("Media"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // INVALID_FILE_ATTRIBUTES has all bits set, so a zero here also proves that the file was found
  // in spite of the different case.
  EXPECT_EQ(GetFileAttributesA("media\\lumbrel.TGA") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(GetFileAttributesA("Media\\Lumbrel.tga"), INVALID_FILE_ATTRIBUTES);
  // The error tells which part is missing: the last name in an existing folder gives
  // FILE_NOT_FOUND, a missing folder on the way gives PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesA("Media\\none.tga"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA("nowhere\\none.tga"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // What GetFullPathNameA returns is accepted everywhere.
  char full[MAX_PATH];
  GetFullPathNameA("Media\\Lumbrel.tga", MAX_PATH, full, nullptr);
  EXPECT_NE(GetFileAttributesA(full), INVALID_FILE_ATTRIBUTES);
  // A drive letter in front of the full path is accepted too and leads to the same file.
  EXPECT_NE(GetFileAttributesA((std::string("C:") + full).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(InTempFolder, MoveFileReplacesOnlyWhenAsked) {
  folder.Write("a.tmp", "new");
  folder.Write("b.bin", "old");
  // The refused move must leave a.tmp in place, because the next call moves that same file with
  // the replace flag.
  EXPECT_FALSE(MoveFileExA("a.tmp", "b.bin", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExA("a.tmp", "b.bin", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(velpin::test::ReadFile("b.bin"), "new");
  EXPECT_FALSE(std::filesystem::exists("a.tmp"));

  // A link whose file is missing is still a name that exists.
  folder.Write("c.tmp", "new");
  // A check that follows links would call d.bin missing and let the move overwrite the link, so
  // the name itself has to be looked at.
  std::filesystem::create_symlink("nowhere.bin", "d.bin");
  EXPECT_FALSE(MoveFileExA("c.tmp", "d.bin", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(std::filesystem::is_symlink("d.bin"));
}

// Read-only is the file's own mode (no write bit), not whether this caller
// may write: as root every file is writable, yet a 0444 file is read-only.
TEST_F(InTempFolder, FileAttributesReadOnlyComesFromTheModeBits) {
  namespace fs = std::filesystem;
  // A single write bit of any class makes the file writable: 0444 and 0000 are read-only, while
  // 0600, 0200 and 0420 are not, the last through its group bit alone.
  struct Case {
    fs::perms mode;
    bool readOnly;
  } cases[] = {
      {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true},
      {fs::perms::none, true},
      {fs::perms::owner_read | fs::perms::owner_write, false},
      {fs::perms::owner_write, false},
      {fs::perms::owner_read | fs::perms::group_write, false},
  };
  folder.Write("f.bin", "x");
  for (const Case& c : cases) {
    fs::permissions("f.bin", c.mode);
    const DWORD attributes = GetFileAttributesA("f.bin");
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    // The mode is printed in octal, so a failure shows which case it was.
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly) << std::oct << (int)c.mode;
  }
  fs::permissions("f.bin", fs::perms::owner_all);
}

// The replaced file's mode wins over the replacement's, and a link given as the target stays a
// link while its file receives the data.
TEST_F(InTempFolder, ReplaceFileKeepsTheModeAndFollowsASymbolicLink) {
  namespace fs = std::filesystem;
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::create_directory("store");
  folder.Write("store/real.bin", "old");
  fs::permissions("store/real.bin", mode);
  fs::create_symlink("store/real.bin", "link.bin");

  folder.Write("new.tmp", "new");
  // 0707 differs from the target's 0640 for owner, group and others alike, so a mode taken over
  // from new.tmp cannot pass unnoticed.
  fs::permissions("new.tmp", fs::perms::owner_all | fs::perms::others_all);
  ASSERT_TRUE(ReplaceFileA("link.bin", "new.tmp", nullptr, 0, nullptr, nullptr)) << GetLastError();
  EXPECT_TRUE(fs::is_symlink("link.bin"));
  EXPECT_EQ(velpin::test::ReadFile("store/real.bin"), "new");
  EXPECT_EQ(fs::status("store/real.bin").permissions(), mode);
  EXPECT_FALSE(fs::exists("new.tmp"));

  // The backup keeps the old data under its own name.
  folder.Write("newer.tmp", "newer");
  // The backup holds "new", which the replacement through the link stored just before, so the
  // steps of this test depend on their order.
  ASSERT_TRUE(ReplaceFileA("store\\real.bin", "newer.tmp", "old.bak", 0, nullptr, nullptr));
  EXPECT_EQ(velpin::test::ReadFile("store/real.bin"), "newer");
  EXPECT_EQ(velpin::test::ReadFile("old.bak"), "new");
}

TEST_F(InTempFolder, ReplaceFileFailsWithoutTouchingEitherFile) {
  namespace fs = std::filesystem;
  folder.Write("new.tmp", "new");
  // A missing target is an error here; the replacement is not simply moved into its place.
  EXPECT_FALSE(ReplaceFileA("missing.bin", "new.tmp", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  folder.Write("locked.bin", "old");
  // Mode 0400 has no write bit, and that alone must stop the replacement, with an error of its own
  // and both contents unchanged.
  fs::permissions("locked.bin", fs::perms::owner_read);
  EXPECT_FALSE(ReplaceFileA("locked.bin", "new.tmp", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNABLE_TO_REMOVE_REPLACED));
  EXPECT_EQ(velpin::test::ReadFile("locked.bin"), "old");
  EXPECT_EQ(velpin::test::ReadFile("new.tmp"), "new");
  // Write access is given back first, so that the next failure can only come from the missing
  // none.tmp.
  fs::permissions("locked.bin", fs::perms::owner_all);

  EXPECT_FALSE(ReplaceFileA("locked.bin", "none.tmp", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(ReplaceFileA(nullptr, "new.tmp", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(velpin::test::ReadFile("locked.bin"), "old");
}

// Programs find their own folder by cutting this path at the last backslash, so no forward slash
// may remain in it.
TEST(Modules, ModuleFileNameIsABackslashPathSplitAtItsLastBackslash) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_EQ(n, std::strlen(path));
  EXPECT_EQ(std::string(path).find('/'), std::string::npos);
  const char* last = std::strrchr(path, '\\');
  ASSERT_NE(last, nullptr);
  // The test program's own file name, without an extension: renaming the executable breaks this
  // line.
  EXPECT_STREQ(last + 1, "win32_core_test");
  // The cast gives both ends the type const char*, which the iterator constructor of std::string
  // needs; path alone would decay to char*.
  const std::string folderPart(static_cast<const char*>(path), last);
  EXPECT_EQ(GetFileAttributesA(folderPart.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), path, MAX_PATH), n);

  char small[8];
  // A result equal to the buffer size means the path was cut: 8 is returned, for 7 characters and
  // the terminator.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);  // cut and terminated
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Modules, BuiltInModuleTableGivesShellExecute) {
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
  // Neither the case nor the missing ".dll" matters: both spellings give the same handle, and each
  // of the two loads is paired with a FreeLibrary below.
  HMODULE shell = LoadLibraryA("SHELL32.dll");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(LoadLibraryA("shell32"), shell);
  auto* proc = GetProcAddress(shell, "ShellExecuteA");
  EXPECT_EQ(reinterpret_cast<void*>(proc), reinterpret_cast<void*>(&ShellExecuteA));
  EXPECT_EQ(GetProcAddress(shell, "ShellExecuteW"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
  // The step through void (*)() keeps GCC from warning about a cast between unlike function types.
  const auto shellExecute = reinterpret_cast<ShellExecuteFunction>(reinterpret_cast<void (*)()>(proc));
  // ShellExecuteA reports success with a value above 32, so any failure for this missing file lies
  // at or below it.
  EXPECT_LE(reinterpret_cast<INT_PTR>(shellExecute(nullptr, "open", "no\\such\\readme.htm", nullptr, nullptr, SW_SHOW)),
            32);
  EXPECT_TRUE(FreeLibrary(shell));
  EXPECT_TRUE(FreeLibrary(shell));
  EXPECT_EQ(LoadLibraryA("d3d8thk.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(Registry, InProcessTreeKeepsBytesAsStored) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velpin\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const char text[] = {'a', 'b', 'c'};  // stored without a terminator
  ASSERT_EQ(RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3), ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\VELPIN\\test", 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE data[8];
  // Filled with 'x' so that the fourth byte shows whether the query wrote past the 3 stored bytes,
  // for instance by adding a terminator.
  std::memset(data, 'x', sizeof data);
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(key, "path", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), "abcx");
  // Two bytes are too few for three: the call fails and sets size to the 3 that are needed.
  size = 2;
  EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, &type, data, &size), ERROR_FILE_NOT_FOUND);
  // The handle's access decides: the same value was set above through a handle opened with
  // KEY_ALL_ACCESS.
  EXPECT_EQ(RegSetValueExA(key, "Path", 0, REG_SZ, data, 1), ERROR_ACCESS_DENIED);  // opened for reading
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle that is already closed is reported as invalid, both on a second close and in a query.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, data, &size), ERROR_INVALID_HANDLE);
}

}  // namespace

namespace {

TEST(Shell, ResultCodesAndTheHeadlessRecord) {
  const char* backend = std::getenv("VELPIN_BACKEND");
  // Any other backend, or none set, skips the test, as the record on stderr is expected only from
  // the headless one.
  if (backend == nullptr || std::string(backend) != "headless") GTEST_SKIP() << "opens documents only headless";
  velpin::test::TempFolder folder;
  folder.Write("readme.htm", "<p>");
  const std::string file = velpin::win32::PlatformPath(folder.path()) + "\\readme.htm";
  const std::string missingFolder = velpin::win32::PlatformPath(folder.path()) + "\\none\\readme.htm";
  struct Case {
    const char* verb;
    std::string file;
    INT_PTR result;
  };
  // 42 is the success value, and the others are error codes not above 32. Adding "x" asks for
  // readme.htmx, which does not exist in an existing folder, while missingFolder lacks the folder
  // itself.
  const Case cases[] = {
      {"open", file, 42},
      {nullptr, file, 42},       // the default verb
      {"OPEN", file, 42},
      {"print", file, SE_ERR_NOASSOC},
      {"open", file + "x", SE_ERR_FNF},
      {"open", missingFolder, SE_ERR_PNF},
      {"open", "", SE_ERR_FNF},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOW));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result) << (c.verb ? c.verb : "null") << " " << c.file;
    const std::string verb = c.verb != nullptr ? c.verb : "open";
    // Success writes one line with the verb as it was passed, so "OPEN" stays in capitals and a
    // null verb reads "open"; a failure must write nothing.
    EXPECT_EQ(written, r > 32 ? "[shell execute] " + verb + ": " + file + "\n" : "") << c.file;
  }
}

}  // namespace
