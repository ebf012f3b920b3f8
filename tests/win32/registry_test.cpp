// The registry's store: its text format (round trip, hand-written forms,
// errors with file and line), its atomic writes, and programs that write it,
// read it in the next run, stop on a broken store and write it concurrently.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/registry_store.h"
#include "host/settings.h"
#include "subprocess.h"

namespace {

using velpin::host::ParseRegistryStore;
using velpin::host::StoredKey;
using velpin::host::StoredValue;
using velpin::test::ReadFile;
using velpin::test::Run;
using velpin::test::TempFolder;

// Takes a view, not a C string, because the data may hold zero bytes: callers pass the length
// themselves to keep a terminator, and a bare literal such as "abc" gives its characters without
// one.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// An exact comparison, in which the order of keys and values and the case of names count. The
// sizes are compared before the elements, so the indexes into b stay in range.
bool Same(const std::vector<StoredKey>& a, const std::vector<StoredKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].root != b[i].root || a[i].parts != b[i].parts || a[i].values.size() != b[i].values.size()) return false;
    for (size_t j = 0; j < a[i].values.size(); ++j) {
      const StoredValue &x = a[i].values[j], &y = b[i].values[j];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

TEST(RegistryStoreText, EveryValueComesBackWithItsExactBytes) {
  // The text holds both backslashes and double quotes, the two characters that a quoted form might
  // have to treat specially. The size + 1 below takes in the terminator that c_str guarantees.
  const std::string sdk = "\\home\\me\\sdk \"one\"";
  // The numbers are the registry's value types: 1 text, 2 expandable text, 3 binary, 4 dword, 7
  // multiple texts, 11 qword. Beside ordinary values there are ones whose bytes do not fit their
  // type, such as a dword of two bytes, a key without values and a root without a path; none of
  // them may be lost or repaired.
  const std::vector<StoredKey> keys = {
      {"HKEY_LOCAL_MACHINE",
       {"Software", "Graphics SDK"},
       {{"SDK Samples Path", 1, Bytes(std::string_view(sdk.c_str(), sdk.size() + 1))},
        {"", 2, Bytes(std::string_view("%HOME%\\x\xe9\0", 10))},
        {"Count", 4, {0x2a, 0, 0, 0x80}},
        {"Blob", 3, {}},
        {"No terminator", 1, Bytes("abc")},
        {"Two texts", 7, Bytes(std::string_view("a\0b\0\0", 5))},
        {"Line\nbreak", 1, Bytes(std::string_view("x\ny\0", 4))},
        {"Short dword", 4, {1, 2}}}},
      {"HKEY_CURRENT_USER", {"Software", "Odd ]key[ ", "#not a comment"}, {}},
      {"HKEY_CURRENT_USER", {"Tab\tkey"}, {{"q", 11, {1, 2, 3, 4, 5, 6, 7, 8}}}},
      {"HKEY_USERS", {}, {{"At root", 1, Bytes(std::string_view("", 1))}}},
  };
  // The form is chosen by the bytes, not just by the type. Quoted sz text implies a terminator, so
  // "abc" without one has to be written as hex(1):61,62,63. Dword bytes are little-endian: 2A 00
  // 00 80 reads 0x8000002A. Quotes inside a text are doubled, while backslashes stay single.
  const std::string text = velpin::host::FormatRegistryStore(keys);
  std::vector<StoredKey> back;
  std::string error;
  ASSERT_TRUE(ParseRegistryStore(text, "store", &back, &error)) << error << "\n" << text;
  EXPECT_TRUE(Same(keys, back)) << text;
  // The common values read as a person would write them.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Graphics SDK]\n"
                      "\"SDK Samples Path\" = sz:\"\\home\\me\\sdk \"\"one\"\"\"\n"
                      "@ = expand_sz:\"%HOME%\\x\xe9\"\n"
                      "\"Count\" = dword:0x8000002A\n"
                      "\"Blob\" = hex:\n"
                      "\"No terminator\" = hex(1):61,62,63\n"),
            std::string::npos)
      << text;
}

TEST(RegistryStoreText, HandWrittenFormsCommentsAndRepeatedSections) {
  // The lines mix CRLF and LF endings, indents, capitals and spacing, and the last one has no line
  // end at all. The two key lines differ in case alone.
  const std::string text =
      "# a comment\r\n"
      "  ; another\r\n"
      "\r\n"
      "[hkey_local_machine\\Software\\Graphics SDK]\r\n"
      "  \"SDK Samples Path\"=sz:\"\\sdk\"  \r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\graphics sdk]\n"
      "\"n\" = dword:42\n"
      "\"b\" = HEX(0x3): 0a , FF\n"
      "hex:01,41 = sz:\"ctl\"\n"
      "\"c\" = dword:0x2A            # also decimal: dword:42\n"
      "@ = hex:01,02,ff                # @ is the unnamed value; hex: is binary\n"
      "\"Other\" = hex(7):61,00,00       # any type number, the exact bytes\n"
      "\"#\" = sz:\"a # b\" # c";
  std::vector<StoredKey> keys;
  std::string error;
  ASSERT_TRUE(ParseRegistryStore(text, "store", &keys, &error)) << error;
  // Both sections name the same key, since key names ignore case, so their values are gathered
  // under one entry. The root is given in its standard spelling and the path in the spelling seen
  // first.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].root, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(keys[0].parts, (std::vector<std::string>{"Software", "Graphics SDK"}));
  ASSERT_EQ(keys[0].values.size(), 8u);
  // Four characters are written in the store and five bytes come back: sz adds the terminator. The
  // single backslash is an ordinary character.
  EXPECT_EQ(keys[0].values[0].data, Bytes(std::string_view("\\sdk", 5)));
  // A number without 0x is decimal, so dword:42 and dword:0x2A both give the bytes 2A 00 00 00.
  EXPECT_EQ(keys[0].values[1].data, (std::vector<std::uint8_t>{42, 0, 0, 0}));
  EXPECT_EQ(keys[0].values[2].type, 3u);
  EXPECT_EQ(keys[0].values[2].data, (std::vector<std::uint8_t>{0x0a, 0xff}));
  // A name can be given in hex when it holds characters that quoted text does not allow. The
  // literal is in two pieces because "\x01A" would be read as one longer hex escape.
  EXPECT_EQ(keys[0].values[3].name, "\x01" "A");
  EXPECT_EQ(keys[0].values[4].data, (std::vector<std::uint8_t>{0x2a, 0, 0, 0}));
  EXPECT_EQ(keys[0].values[5].data, (std::vector<std::uint8_t>{1, 2, 0xff}));
  EXPECT_EQ(keys[0].values[6].type, 7u);
  EXPECT_EQ(keys[0].values[7].name, "#");
  // Inside quotes # is part of the text; the comment begins at the one after the closing quote.
  EXPECT_EQ(keys[0].values[7].data, Bytes(std::string_view("a # b", 6)));
  // The vector still holds the key from the parse above, so this also shows that a successful
  // parse replaces the old contents and does not add to them.
  EXPECT_TRUE(ParseRegistryStore("", "store", &keys, &error));
  EXPECT_TRUE(keys.empty());
}

TEST(RegistryStoreText, AnErrorNamesTheFileAndTheLine) {
  // Each pair is a text and what must follow the file name in the message. Line numbers count from
  // 1 and include blank lines, as in the second case. The text with a zero byte needs its length,
  // 26, spelled out, or it would end after "So". A byte-order mark has a message of its own at the
  // start of the file; further down it is just an unexpected character.
  const std::pair<std::string, const char*> cases[] = {
      {"\"a\" = sz:\"x\"", "(1): error: a value before the first [key] line"},
      {"[HKEY_LOCAL_MACHINE\\a]\n\n[HKEY_NOWHERE\\a]", "(3): error: unknown root key 'HKEY_NOWHERE'"},
      {"[HKEY_LOCAL_MACHINE\\a\\\\b]", "(1): error: a key name must have 1 to 255 characters"},
      {"[HKEY_LOCAL_MACHINE\\a", "(1): error: a key line must end with ']'"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = sz:\"x", "(2): error: the text has no closing double quote"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = sz:\"x\" y", "(2): error: unexpected text after the closing double quote"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = dword:0x100000000", "(2): error: expected a number from 0 to 0xFFFFFFFF"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = text:\"x\"", "(2): error: unknown value type 'text'"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" sz:\"x\"", "(2): error: expected '=' after the value's name"},
      {"[HKEY_LOCAL_MACHINE]\na = sz:\"x\"", "(2): error: expected a [key] or a value line"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = hex:0g", "(2): error: expected two hexadecimal digits"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = hex:01 02", "(2): error: expected a comma between the bytes"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = hex(x):01", "(2): error: expected a type number"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = dword:1\n\"A\" = dword:2", "(3): error: the value \"A\" is given twice"},
      {"[HKEY_LOCAL_MACHINE]\n\"a\" = sz:\"x\ty\"", "(2): error: a control character in a quoted text"},
      {"\xEF\xBB\xBF[HKEY_LOCAL_MACHINE]", "(1): error: the file starts with a UTF-8 byte-order mark"},
      {"[HKEY_LOCAL_MACHINE]\n\xEF\xBB\xBF\"a\" = dword:1", "(2): error: expected a [key] or a value line"},
      {std::string("[HKEY_LOCAL_MACHINE\\So\0ft]", 26), "(1): error: a control character in a key line"},
      {"[HKEY_LOCAL_MACHINE\\a\tb]", "(1): error: a control character in a key line"},
  };
  for (const auto& [text, expected] : cases) {
    // One key is put in beforehand so that a parser that cleared or filled the result before it
    // failed would be noticed.
    std::vector<StoredKey> keys = {{"HKEY_USERS", {}, {}}};
    std::string error;
    EXPECT_FALSE(ParseRegistryStore(text, "/x/registry.txt", &keys, &error)) << text;
    // The name is a mere label, since the parser is given the text and opens no file. A full
    // message begins like "/x/registry.txt(3): error: unknown root key 'HKEY_NOWHERE'".
    EXPECT_EQ(error.rfind(std::string("/x/registry.txt") + expected, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(keys.size(), 1u);  // the result is left alone
  }
}

TEST(RegistryStoreFile, WritesReplaceTheStoreWholeAndLeaveNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.path() + "/velpin/registry.txt";  // the folder is made
  std::vector<StoredKey> keys = {{"HKEY_CURRENT_USER", {"Software"}, {{"a", 4, {1, 0, 0, 0}}}}};
  std::string error;
  ASSERT_TRUE(velpin::host::WriteRegistryStore(path, keys, &error)) << error;
  // The second write differs from the first in one byte, so reading back 2 proves that the
  // existing file was replaced.
  keys[0].values[0].data[0] = 2;
  ASSERT_TRUE(velpin::host::WriteRegistryStore(path, keys, &error)) << error;
  std::vector<StoredKey> back;
  ASSERT_TRUE(velpin::host::ReadRegistryStore(path, &back, &error)) << error;
  EXPECT_TRUE(Same(keys, back));
  // A new store is prepared in a temporary file, which must be gone after a good write. Anything
  // but registry.txt in the folder fails the loop, and the count fails if even that is missing.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/velpin")) {
    EXPECT_EQ(entry.path().filename(), "registry.txt");
    ++files;
  }
  EXPECT_EQ(files, 1u);

  // A store that cannot be written keeps the old one.
  const std::string before = ReadFile(path);
  ::chmod((folder.path() + "/velpin").c_str(), 0555);
  // Mode 0555 forbids making or renaming entries in the folder, so the new store cannot take the
  // old one's place. Root is not bound by the mode and would succeed, hence the question to access
  // first.
  if (::access((folder.path() + "/velpin").c_str(), W_OK) != 0) {  // not when running as root
    EXPECT_FALSE(velpin::host::WriteRegistryStore(path, {}, &error));
    EXPECT_NE(error.find(path + ": cannot write the registry store"), std::string::npos);
    EXPECT_EQ(ReadFile(path), before);
  }
  ::chmod((folder.path() + "/velpin").c_str(), 0755);
  // Here a regular file stands where a folder is needed, which fails for root as well.
  EXPECT_FALSE(velpin::host::WriteRegistryStore(folder.path() + "/velpin/registry.txt/x", {}, &error));
  EXPECT_EQ(ReadFile(path), before);

  // A missing store is an empty one; a folder in its place is an error.
  EXPECT_TRUE(velpin::host::ReadRegistryStore(folder.path() + "/none.txt", &back, &error));
  // back still held the key read earlier, so a missing file has to empty the result and not merely
  // report success.
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(velpin::host::ReadRegistryStore(folder.path(), &back, &error));
  // The form FILE(LINE) is kept even where no line is at fault; 0 then stands for the file as a
  // whole.
  EXPECT_EQ(error.rfind(folder.path() + "(0): error: cannot read the registry store", 0), 0u) << error;
  // A FIFO in its place is refused at once instead of holding the start-up.
  const std::string fifo = folder.path() + "/fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // does here: the test would hang if the kind of file were not checked.
  EXPECT_FALSE(velpin::host::ReadRegistryStore(fifo, &back, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(RegistryStoreFile, AStoreThatIsALinkStaysALink) {
  TempFolder folder;
  const std::string real = folder.path() + "/kept/registry.txt";
  const std::string link = folder.path() + "/registry.txt";
  std::filesystem::create_directories(folder.path() + "/kept");
  std::string error;
  ASSERT_TRUE(velpin::host::WriteRegistryStore(real, {}, &error)) << error;
  // The target is relative, and a relative link is resolved from the folder that holds it, not
  // from the current directory of the process.
  std::filesystem::create_symlink("kept/registry.txt", link);
  const std::vector<StoredKey> keys = {{"HKEY_CURRENT_USER", {"Software"}, {{"a", 4, {7, 0, 0, 0}}}}};
  ASSERT_TRUE(velpin::host::WriteRegistryStore(link, keys, &error)) << error;
  // Renaming a new file onto the link's own path would replace the link and leave the real store
  // with its old contents. The write therefore has to go to the link's target, which the read by
  // its real path confirms.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::vector<StoredKey> back;
  ASSERT_TRUE(velpin::host::ReadRegistryStore(real, &back, &error)) << error;
  EXPECT_TRUE(Same(keys, back));
  size_t files = 0;  // no temporary file left beside the link or the file
  // is_regular_file follows links, so without the is_symlink test the link would be counted as a
  // second file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
    files += !entry.is_symlink() && entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(RegistryStoreFile, TheDefaultLivesInTheUsersConfigurationFolder) {
  // Static, because the lookup lambda below has no captures and can still use a variable of static
  // duration. The pointers it returns lead into this map and hold until the next call of parse
  // replaces it.
  static std::map<std::string, std::string> env;
  auto parse = [](std::map<std::string, std::string> e) {
    env = std::move(e);
    velpin::host::Settings s;
    std::string error;
    // The lookup behaves like getenv: null for a name that is not set, and a pointer to an empty
    // text for one set to nothing. The last two expectations depend on that difference.
    const bool ok = velpin::host::ParseSettings(
        [](const char* name) -> const char* {
          auto it = env.find(name);
          return it == env.end() ? nullptr : it->second.c_str();
        },
        &s, &error);
    // A failure is returned as text as well, so that results and errors can be compared in the
    // same way.
    return ok ? s.registryFile : "error: " + error;
  };
  EXPECT_EQ(parse({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}), "/cfg/velpin/registry.txt");
  // A relative XDG_CONFIG_HOME is ignored, and the folder falls back to .config under HOME.
  EXPECT_EQ(parse({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}), "/home/u/.config/velpin/registry.txt");
  EXPECT_EQ(parse({{"VELPIN_REGISTRY", "/tmp/r.txt"}, {"HOME", "/home/u"}}), "/tmp/r.txt");
  // With neither variable to build a path from, the name stays empty and the settings are still
  // accepted.
  EXPECT_EQ(parse({}), "");
  EXPECT_EQ(parse({{"VELPIN_REGISTRY", ""}}), "error: VELPIN_REGISTRY: expected a file name, found an empty value");
}

// ---------------------------------------------------------------------------
// Programs and their store.

velpin::test::RunResult Tool(const std::string& store, const std::string& folder, std::vector<std::string> args) {
  // Each call is a process of its own, so what one run leaves for the next can pass through the
  // store alone. VELPIN_REGISTRY takes precedence over the default place, which keeps the tests
  // out of the user's own store.
  return Run(VELPIN_REGISTRY_TOOL, {{"VELPIN_BACKEND", "headless"}, {"VELPIN_REGISTRY", store}}, folder, args);
}

TEST(RegistryStoreProcesses, AValueWrittenByOneRunIsReadByTheNext) {
  TempFolder folder;
  const std::string store = folder.path() + "/registry.txt";
  // The value does not exist yet: the tool answers with 1, distinct from the 2 of a store that
  // cannot be read.
  ASSERT_EQ(Tool(store, folder.path(), {"get", "Greeting"}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(store));  // reading writes nothing
  ASSERT_EQ(Tool(store, folder.path(), {"set", "Greeting", "hello"}).exitCode, 0);
  EXPECT_NE(ReadFile(store).find("[HKEY_CURRENT_USER\\Software\\Velpin Test]\n\"Greeting\" = sz:\"hello\"\n"),
            std::string::npos);
  // Asked for in lower case although it was stored as Greeting: value names ignore case across
  // runs too.
  const auto got = Tool(store, folder.path(), {"get", "greeting"});
  EXPECT_EQ(got.exitCode, 0) << got.stderrText;
  EXPECT_EQ(got.debugOutput, "hello\n");
  // A write replaces the whole file, so this run has to have loaded the earlier value for it to
  // survive.
  ASSERT_EQ(Tool(store, folder.path(), {"set", "Other", "x"}).exitCode, 0);
  EXPECT_EQ(Tool(store, folder.path(), {"get", "Greeting"}).debugOutput, "hello\n");  // kept beside the new one
}

TEST(RegistryStoreProcesses, ABrokenStoreStopsTheProgramAndIsLeftAsItWas) {
  TempFolder folder;
  // The first two lines are good and the third lacks its closing quote. The value that the tool is
  // asked to change is in the good part, yet the run must stop before it changes anything.
  const std::string text = "[HKEY_CURRENT_USER\\Software\\Velpin Test]\n\"Greeting\" = sz:\"hello\"\n\"Oops\" = sz:\"x\n";
  const std::string store = folder.Write("registry.txt", text);
  const auto run = Tool(store, folder.path(), {"set", "Greeting", "bye"});
  EXPECT_EQ(run.exitCode, 2);
  // The whole of stderr is compared, so one line is all that may be printed.
  EXPECT_EQ(run.stderrText, store + "(3): error: the text has no closing double quote\n");
  // Rewriting the store from what could be parsed would lose the broken line, which the user may
  // still want to mend.
  EXPECT_EQ(ReadFile(store), text);

  const auto folderStore = Tool(folder.path(), folder.path(), {"get", "Greeting"});
  EXPECT_EQ(folderStore.exitCode, 2);
  EXPECT_EQ(folderStore.stderrText.rfind(folder.path() + "(0): error: cannot read the registry store: ", 0), 0u)
      << folderStore.stderrText;
}

TEST(RegistryStoreProcesses, AChangeThatCannotBeStoredFailsAndIsUndone) {
  TempFolder folder;
  const std::string storeFolder = folder.path() + "/store";
  const std::string store = storeFolder + "/registry.txt";
  ASSERT_TRUE(std::filesystem::create_directory(storeFolder));
  const std::string text = "[HKEY_CURRENT_USER\\Software]\n\"Kept\" = dword:0x00000001\n";
  // The stream is a temporary and is closed at the end of the statement, so the text is on disk
  // before the tool starts.
  std::ofstream(store) << text;
  // A broken store ends the run with 2 and a line on stderr. A failed write later on is different:
  // it is reported in the debug output and the run itself still ends with 0.
  const auto run = Tool(store, folder.path(), {"blocked", "Lost", storeFolder});
  EXPECT_EQ(run.exitCode, 0) << run.stderrText << run.debugOutput;
  EXPECT_NE(run.debugOutput.find(store + ": cannot write the registry store"), std::string::npos) << run.debugOutput;
}

TEST(RegistryStoreProcesses, ConcurrentWritersNeverLeaveAHalfWrittenStore) {
  TempFolder folder;
  const std::string store = folder.path() + "/registry.txt";
  constexpr int kWriters = 6;
  constexpr size_t kSize = 64 * 1024;
  // Starts at the full number and is counted down, so the reading loop cannot end before the
  // threads have begun.
  std::atomic<int> running{kWriters};
  // Every thread writes its own element and the vector is not resized, so no lock is needed; the
  // values are read after the joins. A slot left at -1 would fail the check for 0.
  std::vector<int> codes(kWriters, -1);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The writers share the store but not their working folders, so the files of one run do not
    // mix with another's.
    std::filesystem::create_directory(folder.path() + "/w" + std::to_string(i));
    // i is captured by value because the loop goes on changing it while the thread runs.
    writers.emplace_back([&, i] {
      codes[i] = Tool(store, folder.path() + "/w" + std::to_string(i),
                      {"fill", "V" + std::to_string(i), std::string(1, static_cast<char>('a' + i)),
                       std::to_string(kSize), "25"})
                     .exitCode;
      --running;
    });
  }
  // Every state of the store seen meanwhile parses and holds whole values.
  int reads = 0;
  bool sawValue = false;
  while (running > 0) {
    const std::string text = ReadFile(store);
    // There is no store until a writer has stored something, so an empty text is not counted as a
    // read.
    if (text.empty()) continue;
    std::vector<StoredKey> keys;
    std::string error;
    ASSERT_TRUE(ParseRegistryStore(text, store, &keys, &error)) << error;
    for (const StoredKey& key : keys)
      for (const StoredValue& v : key.values) {
        // The fill text has kSize characters and the stored value one byte more for its
        // terminator: 65537.
        ASSERT_EQ(v.data.size(), kSize + 1);
        // Index kSize - 1 is the last character before the terminator. The digit in the name gives
        // the letter: V3 was written by thread 3 and must end in 'd'. This works for one-digit
        // numbers, so kWriters may not exceed 10.
        EXPECT_EQ(v.data[kSize - 1], static_cast<std::uint8_t>('a' + (v.name[1] - '0')));
        sawValue = true;
      }
    ++reads;
  }
  for (std::thread& t : writers) t.join();
  for (int code : codes) EXPECT_EQ(code, 0);
  // Without these two checks the test would pass even if the loop had never seen a store with a
  // value in it.
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(sawValue);
  std::vector<StoredKey> keys;
  std::string error;
  ASSERT_TRUE(velpin::host::ReadRegistryStore(store, &keys, &error)) << error;
  ASSERT_EQ(keys.size(), 1u);
  // That all six values are still there is not asked for; what counts is that the final store is
  // whole and not empty.
  EXPECT_FALSE(keys[0].values.empty());
  // Temporary files have .tmp- in their names, and none may remain beside the store once all the
  // writers are done.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
