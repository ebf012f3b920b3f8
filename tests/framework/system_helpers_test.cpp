// The framework's system helpers on the platform's real registry and code
// pages: registry values with their defaults, the bounded conversions, GUID
// text, the debug print, the growable array and the readme launcher's
// registry path and shell results.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apputil.h"
#include "grow_array.h"
#include "win32/kernel.h"

#include "../win32/subprocess.h"

namespace {

// The registry's store of this test program, also when run by hand.
[[maybe_unused]] const int kTestStore = setenv("VELPIN_REGISTRY", VELPIN_TEST_REGISTRY, 0);

// A fresh writable key per test, removed afterwards.
class RegistryValues : public ::testing::Test
{
protected:
    // The key is named after the running test, so no two tests here share values. RegCreateKeyExA
    // also creates the missing parent keys, and a failed ASSERT in SetUp keeps the test body from
    // running.
    void SetUp() override
    {
        name_ = std::string("Software\\Velpin\\HelperTests\\") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    // The names noted in written_ are deleted while the handle is still open; the key itself then
    // goes by its path, after the handle is closed. A value that was never noted is not removed
    // one by one here.
    void TearDown() override
    {
        for (const char* value : written_) RegDeleteValueA(key, value);
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_CURRENT_USER, name_.c_str());
    }
    // Stores exactly size bytes under any type, so a test can build values the writers would not
    // produce, such as a text without its terminator. The ASSERT returns only from this helper,
    // not from the test that called it.
    void Store(const char* value, DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        written_.push_back(value);
    }
    // The terminator is counted in the stored size: "abc" becomes 4 bytes.
    void StoreText(const char* value, const char* text) { Store(value, REG_SZ, text, DWORD(std::strlen(text) + 1)); }
    // The value's type and bytes as the registry holds them.
    std::string Raw(const char* value, DWORD* type)
    {
        BYTE data[512];
        DWORD size = sizeof data;
        if (RegQueryValueExA(key, value, nullptr, type, data, &size) != ERROR_SUCCESS) return "<none>";
        return std::string(reinterpret_cast<char*>(data), size);
    }
    // For values that the helpers under test write themselves, past Store, so that TearDown
    // deletes them too.
    void Written(const char* value) { written_.push_back(value); }

    HKEY key = nullptr;

private:
    std::string name_;
    // Pointers, not copies: each name must live until TearDown has run, which string literals do.
    std::vector<const char*> written_;
};

// The stored bytes are checked through the registry's own query first and through the readers only
// afterwards, so a mistake made alike in a writer and its reader could not hide.
TEST_F(RegistryValues, WritersStoreTheirTypesAndBytes)
{
    const GUID id = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(AppUtil_RegWriteFloat(key, "Float", 2.5f), S_OK);
    ASSERT_EQ(AppUtil_RegWriteFloat(key, "Negative", -0.25f), S_OK);
    ASSERT_EQ(AppUtil_RegWriteDword(key, "Dword", 0xCAFEF00Du), S_OK);
    ASSERT_EQ(AppUtil_RegWriteGuid(key, "Guid", id), S_OK);
    ASSERT_EQ(AppUtil_RegWriteBool(key, "Bool", 7), S_OK);  // the 32-bit value unchanged
    for (const char* v : {"Float", "Negative", "Dword", "Guid", "Bool"}) Written(v);

    struct Case
    {
        const char* value;
        DWORD type;
        std::string bytes;
    };
    const DWORD dword = 0xCAFEF00Du, flag = 7;
    // The explicit lengths take in the literal's own terminator. A std::string made from
    // "2.500000" alone would hold 8 bytes and never equal the 9 that Raw returns.
    const Case cases[] = {
        {"Float", REG_SZ, std::string("2.500000", 9)},  // 8 characters and the terminator
        {"Negative", REG_SZ, std::string("-0.250000", 10)},
        {"Dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4)},
        {"Guid", REG_BINARY, std::string(reinterpret_cast<const char*>(&id), 16)},
        {"Bool", REG_DWORD, std::string(reinterpret_cast<const char*>(&flag), 4)},
    };
    for (const Case& c : cases)
    {
        DWORD type = 0;
        EXPECT_EQ(Raw(c.value, &type), c.bytes) << c.value;
        EXPECT_EQ(type, c.type) << c.value;
    }

    DWORD readDword = 0;
    BOOL readFlag = 0;
    GUID readId = {};
    // Each default differs from the stored value, so a reader that fell back would show in the
    // number as well as in the result.
    EXPECT_EQ(AppUtil_RegReadDword(key, "Dword", &readDword, 1), S_OK);
    EXPECT_EQ(readDword, dword);
    EXPECT_EQ(AppUtil_RegReadBool(key, "Bool", &readFlag, FALSE), S_OK);
    EXPECT_EQ(readFlag, 7);
    EXPECT_EQ(AppUtil_RegReadGuid(key, "Guid", &readId, GUID{}), S_OK);
    EXPECT_EQ(std::memcmp(&readId, &id, sizeof id), 0);
}

TEST_F(RegistryValues, WritersRefuseANullTextAndAReadOnlyKey)
{
    EXPECT_EQ(AppUtil_RegWriteString(key, "Text", nullptr), E_INVALIDARG);
    DWORD type = 0;
    EXPECT_EQ(Raw("Text", &type), "<none>");

    HKEY readOnly = nullptr;
    // A null subkey opens a second handle to the same key, here with read access only. The writes
    // below are thus refused because of the handle's rights, while the fixture's own handle can
    // still look for anything that got through.
    ASSERT_EQ(RegOpenKeyExA(key, nullptr, 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(AppUtil_RegWriteString(readOnly, "Text", "x"), E_FAIL);
    EXPECT_EQ(AppUtil_RegWriteFloat(readOnly, "Text", 1.0f), E_FAIL);
    EXPECT_EQ(AppUtil_RegWriteDword(readOnly, "Text", 1), E_FAIL);
    EXPECT_EQ(AppUtil_RegWriteGuid(readOnly, "Text", GUID{}), E_FAIL);
    EXPECT_EQ(AppUtil_RegWriteBool(readOnly, "Text", TRUE), E_FAIL);
    RegCloseKey(readOnly);
    EXPECT_EQ(Raw("Text", &type), "<none>");
}

// A reader falls back with S_FALSE when the value is missing, has the wrong type or does not fit.
// A value that is too short still counts as read, with S_OK.
TEST_F(RegistryValues, FixedSizeReadersFallBackToTheirDefault)
{
    const BYTE four[4] = {1, 2, 3, 4};
    const BYTE two[2] = {0x34, 0x12};
    const BYTE five[5] = {1, 2, 3, 4, 5};
    Store("Binary", REG_BINARY, four, 4);     // right size, wrong type
    Store("Short", REG_DWORD, two, 2);        // right type, shorter: accepted
    Store("Long", REG_DWORD, five, 5);        // longer than a DWORD: the query fails
    Store("ShortGuid", REG_DWORD, four, 4);   // a GUID reader wants REG_BINARY

    struct Case
    {
        const char* value;
        HRESULT result;
        DWORD expected;
    };
    const Case cases[] = {
        {"Binary", S_FALSE, 99},
        {"Short", S_OK, 0xAAAA1234u},
        {"Long", S_FALSE, 99},
        {"Missing", S_FALSE, 99},
    };
    for (const Case& c : cases)
    {
        // The pattern shows which bytes a reader touched. For "Short" the bytes 34 12 replace the
        // low half of 0xAAAAAAAA on a little-endian machine, and the high half stays: 0xAAAA1234.
        // Clearing the destination first would give 0x00001234.
        DWORD number = 0xAAAAAAAAu;
        EXPECT_EQ(AppUtil_RegReadDword(key, c.value, &number, 99), c.result) << c.value;
        EXPECT_EQ(number, c.expected) << c.value;
        BOOL flag = static_cast<BOOL>(0xAAAAAAAAu);
        EXPECT_EQ(AppUtil_RegReadBool(key, c.value, &flag, 99), c.result) << c.value;
        EXPECT_EQ(static_cast<DWORD>(flag), c.expected) << c.value;
    }

    // The default may be the destination itself.
    GUID id = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    // The copy is needed because id is both destination and default below; after the call there
    // would be nothing left to compare it with.
    const GUID before = id;
    EXPECT_EQ(AppUtil_RegReadGuid(key, "ShortGuid", &id, id), S_FALSE);
    EXPECT_EQ(std::memcmp(&id, &before, sizeof id), 0);
    // Here the default differs from what id holds, so the fallback must really write the
    // destination.
    EXPECT_EQ(AppUtil_RegReadGuid(key, "Missing", &id, GUID{}), S_FALSE);
    EXPECT_EQ(id, GUID{});

    EXPECT_EQ(AppUtil_RegReadDword(key, "Short", nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(AppUtil_RegReadBool(key, "Short", nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(AppUtil_RegReadGuid(key, "Short", nullptr, GUID{}), E_INVALIDARG);
}

// The size counts the terminator, and a text is accepted only if it can be ended inside the
// destination. "Full" has 5 bytes without a terminator: with size 5 there is no room for one and
// the default is used, with size 6 it reads as "abcde".
TEST_F(RegistryValues, TextReaderEndsTheTextAndCutsTheDefault)
{
    StoreText("Long", "abcdefghij");
    Store("Bare", REG_SZ, "abc", 3);        // stored without its terminator
    Store("Full", REG_SZ, "abcde", 5);      // fills a 5-byte destination without one
    Store("Exact", REG_SZ, "abcd", 5);      // fills it with its terminator
    Store("Expand", REG_EXPAND_SZ, "abc", 4);
    // A stored text of zero bytes is still a value: it reads as empty with S_OK and does not bring
    // in the default.
    Store("Empty", REG_SZ, "", 0);

    struct Case
    {
        const char* value;
        DWORD size;
        HRESULT result;
        const char* expected;
    };
    const Case cases[] = {
        {"Long", 5, S_FALSE, "0123"},       // the default, cut to size - 1
        {"Long", 64, S_OK, "abcdefghij"},
        {"Bare", 8, S_OK, "abc"},
        {"Full", 5, S_FALSE, "0123"},
        {"Full", 6, S_OK, "abcde"},
        {"Exact", 5, S_OK, "abcd"},
        {"Expand", 8, S_FALSE, "0123456"},
        {"Empty", 8, S_OK, ""},
        {"Missing", 1, S_FALSE, ""},
    };
    for (const Case& c : cases)
    {
        char text[64];
        // Filling with a visible character exposes a missing terminator, since the text would run
        // on into the x's. It also wipes the first reader's result before the second reader is
        // checked.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(AppUtil_RegReadString(key, c.value, text, c.size, "0123456789"), c.result) << c.value << c.size;
        EXPECT_STREQ(text, c.expected) << c.value << c.size;
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(AppUtil_RegReadStringBytes(key, c.value, text, c.size, "0123456789"), c.result) << c.value;
        EXPECT_STREQ(text, c.expected) << c.value;
    }

    // The old content must survive a call with a zero size or a null destination, so the arguments
    // are checked before anything is written.
    char text[8] = "keep";
    EXPECT_EQ(AppUtil_RegReadString(key, "Long", text, 0, "d"), E_INVALIDARG);
    EXPECT_EQ(AppUtil_RegReadString(key, "Long", nullptr, 8, "d"), E_INVALIDARG);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(AppUtil_RegReadString(key, "Missing", text, 8, nullptr), S_FALSE);  // no default: empty
    EXPECT_STREQ(text, "");
}

// There are two ways to the default. A missing value or one that is not text is replaced by the
// default's "%f" text, which is scanned with S_OK: 0.1234567 becomes "0.123457". A text that is
// found but does not scan gives the default untouched, with S_FALSE. The seventh decimal tells the
// two apart.
TEST_F(RegistryValues, FloatReaderScansTheTextOrFallsBack)
{
    StoreText("Suffix", "3.25xyz");
    StoreText("Letters", "abc");
    StoreText("Empty", "");
    const DWORD number = 5;
    Store("Dword", REG_DWORD, &number, 4);

    struct Case
    {
        const char* value;
        HRESULT result;
        float expected;
    };
    const Case cases[] = {
        {"Suffix", S_OK, 3.25f},
        {"Letters", S_FALSE, 0.1234567f},  // the caller's default unchanged
        {"Empty", S_FALSE, 0.1234567f},
        {"Missing", S_OK, 0.123457f},      // the default through its "%f" text
        {"Dword", S_OK, 0.123457f},        // not a text: the default text
    };
    for (const Case& c : cases)
    {
        float f = -1.0f;
        EXPECT_EQ(AppUtil_RegReadFloat(key, c.value, &f, 0.1234567f), c.result) << c.value;
        EXPECT_EQ(f, c.expected) << c.value;
    }
    // This number is exact in binary and within six decimals, so it survives the trip through text
    // and can be compared for equality.
    ASSERT_EQ(AppUtil_RegWriteFloat(key, "Written", -1234.5f), S_OK);
    Written("Written");
    float f = 0.0f;
    EXPECT_EQ(AppUtil_RegReadFloat(key, "Written", &f, 0.0f), S_OK);
    EXPECT_EQ(f, -1234.5f);
    EXPECT_EQ(AppUtil_RegReadFloat(key, "Written", nullptr, 0.0f), E_INVALIDARG);
}

// The size is in characters and includes the terminator. Unlike the plain copies tested further
// down, a text that does not fit is a failure with an empty result, not a cut text.
TEST(TextConversion, AnsiToWideFitsTheWholeTextOrFails)
{
    struct Case
    {
        const char* source;
        int size;
        HRESULT result;
        std::u16string expected;
    };
    const Case cases[] = {
        {"", 1, S_OK, u""},
        {"a", 1, E_FAIL, u""},  // only the terminator fits
        {"abcd", 5, S_OK, u"abcd"},
        {"abcde", 5, E_FAIL, u""},
        {"\x80 \xE9\x9F", 5, S_OK, u"\u20AC \u00E9\u0178"},  // Windows-1252
    };
    for (const Case& c : cases)
    {
        // The largest size in the table is 5, so the slot just past it, read below, is still
        // inside the array.
        WCHAR wide[8];
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(AppUtil_AnsiToWide(wide, c.source, c.size), c.result) << c.source;
        EXPECT_EQ(std::u16string(wide), c.expected) << c.source;
        // In a successful case the text fills the size exactly, so this is its terminator. After a
        // failure the last slot is zero as well as the first.
        EXPECT_EQ(wide[c.size - 1], 0);
        EXPECT_EQ(wide[c.size], u'#');  // nothing written past the size
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(AppUtil_TextToWide(wide, c.source, c.size), c.result) << c.source;
        EXPECT_EQ(std::u16string(wide), c.expected) << c.source;
        std::fill(std::begin(wide), std::end(wide), u'#');
        // A size of 5 is passed as 11 bytes; halving drops the odd byte and gives 5 characters
        // again, so the same results are expected.
        EXPECT_EQ(AppUtil_AnsiToWideBytes(wide, c.source, c.size * 2 + 1), c.result) << c.source;  // halved
        EXPECT_EQ(std::u16string(wide), c.expected) << c.source;
    }
}

TEST(TextConversion, WideToAnsiUsesTheAnsiCodePage)
{
    struct Case
    {
        std::u16string source;
        int size;
        HRESULT result;
        std::string expected;
    };
    const Case cases[] = {
        {u"\u20AC\u00E9", 3, S_OK, "\x80\xE9"},
        {u"a\u4E00", 3, S_OK, "a?"},  // no 1252 form: the default character
        {u"abcd", 4, E_FAIL, ""},
        {u"", 1, S_OK, ""},
    };
    for (const Case& c : cases)
    {
        // The four converters share one signature, so one loop covers them. The byte variants take
        // the same size, because a char is one byte and nothing has to be halved.
        for (auto convert : {&AppUtil_WideToAnsi, &AppUtil_WideToText, &AppUtil_WideToAnsiBytes,
                             &AppUtil_WideToTextBytes})
        {
            char text[8];
            std::memset(text, '#', sizeof text);
            EXPECT_EQ(convert(text, c.source.c_str(), c.size), c.result) << c.expected;
            EXPECT_STREQ(text, c.expected.c_str());
            EXPECT_EQ(text[c.size], '#');
        }
    }
}

// A cut text still returns S_OK: of ten digits, size 5 keeps "0123" and the terminator. A caller
// cannot learn from the result that something was lost.
TEST(TextConversion, CopiesBetweenTextAndAnsiCutSilently)
{
    for (auto copy : {&AppUtil_TextToAnsi, &AppUtil_AnsiToText, &AppUtil_TextToAnsiBytes, &AppUtil_AnsiToTextBytes})
    {
        char text[8];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(copy(text, "0123456789", 5), S_OK);
        // Six characters are compared: the five within the size and the untouched '#' behind them.
        // The explicit length keeps the comparison from stopping at the first zero.
        EXPECT_EQ(std::string(text, 6), std::string("0123\0#", 6));
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(copy(text, "ab", 5), S_OK);
        EXPECT_EQ(std::string(text, 6), std::string("ab\0\0\0#", 6));  // the rest filled with zeros
    }
}

TEST(TextConversion, BadArgumentsWriteNothing)
{
    WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
    char text[4] = {'#', '#', '#', '#'};
    const WCHAR wideSource[] = u"a";
    // All the calls run while this array is being filled, so the loops below look at the buffers
    // after the last of them and a write by any one call would show.
    const HRESULT results[] = {
        AppUtil_AnsiToWide(nullptr, "a", 4), AppUtil_AnsiToWide(wide, nullptr, 4), AppUtil_AnsiToWide(wide, "a", 0),
        AppUtil_AnsiToWideBytes(wide, "a", 1),  // half of 1 is 0
        AppUtil_TextToWideBytes(wide, "a", 1), AppUtil_TextToWide(wide, "a", -1),
        AppUtil_WideToAnsi(text, nullptr, 4), AppUtil_WideToAnsi(nullptr, wideSource, 4),
        AppUtil_WideToText(text, wideSource, 0), AppUtil_TextToAnsi(text, nullptr, 4),
        AppUtil_AnsiToText(nullptr, "a", 4), AppUtil_AnsiToTextBytes(text, "a", 0),
    };
    for (HRESULT r : results) EXPECT_EQ(r, E_INVALIDARG);
    for (WCHAR w : wide) EXPECT_EQ(w, u'#');
    for (char c : text) EXPECT_EQ(c, '#');
}

TEST(GuidText, FormatsEveryFieldAtFullWidthInUpperCase)
{
    char text[64];
    const GUID zero = {};
    // The text has 38 characters, braces included, so 39 is the smallest size that holds it with
    // its terminator.
    ASSERT_EQ(AppUtil_GuidToText(&zero, text, 39), S_OK);
    EXPECT_STREQ(text, "{00000000-0000-0000-0000-000000000000}");
    // Most fields have leading zeros, such as 0x00EF and the byte 0x0B, so a format without fixed
    // widths would give a shorter text.
    const GUID id = {0x0A1B2C3D, 0x00EF, 0xABCD, {0x01, 0xFE, 0x0B, 0xC0, 0x00, 0x9A, 0xFF, 0x10}};
    ASSERT_EQ(AppUtil_GuidToTextBytes(&id, text, sizeof text), S_OK);
    EXPECT_STREQ(text, "{0A1B2C3D-00EF-ABCD-01FE-0BC0009AFF10}");
    EXPECT_EQ(AppUtil_GuidToText(&id, text, 38), E_FAIL);  // no room for the terminator
    // Even the failed call ends the text within its size, at index 37 of 38.
    EXPECT_EQ(text[37], '\0');
    EXPECT_EQ(AppUtil_GuidToText(nullptr, text, 39), E_INVALIDARG);
}

TEST(GuidText, ScanAcceptsEitherCaseAndNeedsTheOpeningBrace)
{
    const GUID id = {0x0A1B2C3D, 0x00EF, 0xABCD, {0x01, 0xFE, 0x0B, 0xC0, 0x00, 0x9A, 0xFF, 0x10}};
    struct Case
    {
        const char* text;
        HRESULT result;
    };
    const Case cases[] = {
        {"{0A1B2C3D-00EF-ABCD-01FE-0BC0009AFF10}", S_OK},
        {"{0a1b2c3d-00ef-abcd-01fe-0bc0009aff10}", S_OK},
        {"{0A1B2C3D-00EF-ABCD-01FE-0BC0009AFF10", S_OK},  // the closing brace is not needed
        {"0A1B2C3D-00EF-ABCD-01FE-0BC0009AFF10}", E_FAIL},
        {"{0A1B2C3D-00EF-ABCD-01FE-0BC0009AFF}", E_FAIL},  // one field short
        {"{0A1B2C3D_00EF-ABCD-01FE-0BC0009AFF10}", E_FAIL},
        {"", E_FAIL},
        {nullptr, E_FAIL},
    };
    for (const Case& c : cases)
    {
        GUID out;
        // The fill makes sure that the zeros expected after a failed scan were written by the
        // call. With only ten of the eleven fields read, the fields that did scan must not remain
        // in the result.
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(AppUtil_TextToGuid(c.text, &out), c.result) << (c.text ? c.text : "null");
        EXPECT_EQ(out, c.result == S_OK ? id : GUID{}) << (c.text ? c.text : "null");
    }
    char text[39];
    GUID back;
    ASSERT_EQ(AppUtil_GuidToText(&id, text, 39), S_OK);
    ASSERT_EQ(AppUtil_TextToGuid(text, &back), S_OK);
    EXPECT_EQ(back, id);
    EXPECT_EQ(AppUtil_TextToGuid(text, nullptr), E_INVALIDARG);
}

TEST(DebugPrint, FormatsAndCutsAt511Characters)
{
    std::vector<std::string> out;
    // The sink refers to the local vector, so it is taken out again below before the vector is
    // gone.
    velpin::win32::SetDebugOutputSink([&](std::string_view t) { out.emplace_back(t); });
    AppUtil_DebugPrint("%d-%s\n", 7, "ok");
    const std::string longText(600, 'x');
    AppUtil_DebugPrint("<%s>", longText.c_str());
    // A null format prints nothing, not even an empty text: the sink must have seen two texts in
    // all.
    AppUtil_DebugPrint(nullptr);
    velpin::win32::SetDebugOutputSink(nullptr);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "7-ok\n");
    // 511 characters are one "<" and 510 x's; the rest of the x's and the closing ">" are cut.
    EXPECT_EQ(out[1], "<" + std::string(510, 'x'));
}

TEST(GrowArray, DoublesFrom16KeepingTheOrder)
{
    CGrowArray array(GrowArrayValues, sizeof(int));
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.capacity, 0u);
    struct Step
    {
        int appended;
        UINT capacity;
    };
    // Storage grows only when an element no longer fits: the 16th append leaves the capacity at 16
    // and the 17th doubles it to 32. The counter next runs on from step to step, so one array goes
    // through all the sizes.
    const Step steps[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 128}};
    int next = 0;
    for (const Step& s : steps)
    {
        for (; next < s.appended; ++next)
        {
            const int value = next * 3;
            ASSERT_EQ(array.Append(&value), S_OK);
        }
        EXPECT_EQ(array.count, static_cast<UINT>(s.appended));
        EXPECT_EQ(array.capacity, s.capacity) << s.appended;
        // Every element is read again after each step, not just the new ones, so a growth that
        // lost or reordered older elements would show.
        for (int i = 0; i < s.appended; ++i) ASSERT_EQ(*static_cast<int*>(array.At(i)), i * 3) << i;
    }
}

TEST(GrowArray, RemovalClosesTheGapAndKeepsTheStorage)
{
    // Three bytes hold two letters and their terminator, so each element can be read back as a
    // text.
    CGrowArray array(GrowArrayValues, 3);
    for (const char* e : {"aa", "bb", "cc"}) ASSERT_EQ(array.Append(e), S_OK);
    array.RemoveAt(0);
    ASSERT_EQ(array.count, 2u);
    EXPECT_EQ(array.capacity, 16u);
    EXPECT_STREQ(static_cast<char*>(array.At(0)), "bb");
    EXPECT_STREQ(static_cast<char*>(array.At(1)), "cc");
    BYTE* storage = array.items;
    ASSERT_EQ(array.Append("dd"), S_OK);  // the third slot again
    EXPECT_EQ(array.items, storage);
    // Element 2 starts at 2 x 3 = 6 bytes: elements lie side by side without padding.
    EXPECT_EQ(array.At(2), storage + 6);
    EXPECT_STREQ(static_cast<char*>(array.At(2)), "dd");
    array.RemoveAt(2);  // the last: nothing moves
    EXPECT_EQ(array.count, 2u);
    EXPECT_STREQ(static_cast<char*>(array.At(1)), "cc");
}

TEST(GrowArray, HoldsComparesBytesForValuesAndIdentityForPointers)
{
    CGrowArray values(GrowArrayValues, sizeof(int));
    CGrowArray pointers(GrowArrayPointers, 12);  // the size becomes a pointer's
    EXPECT_EQ(pointers.elementSize, static_cast<INT>(sizeof(void*)));
    int a = 5, b = 6;
    int equalToA = 5;
    EXPECT_FALSE(values.Holds(&a));
    EXPECT_FALSE(pointers.Holds(&a));
    ASSERT_EQ(values.Append(&a), S_OK);
    ASSERT_EQ(values.Append(&b), S_OK);
    ASSERT_EQ(pointers.Append(&a), S_OK);
    ASSERT_EQ(pointers.Append(&b), S_OK);
    EXPECT_TRUE(values.Holds(&equalToA));  // another object, equal bytes
    EXPECT_FALSE(pointers.Holds(&equalToA));
    EXPECT_TRUE(pointers.Holds(&b));
    EXPECT_EQ(pointers.At(0), &a);  // the pointer itself
    EXPECT_EQ(pointers.At(1), &b);
    EXPECT_NE(values.At(0), &a);    // a copy inside the storage
    const int seven = 7;
    EXPECT_FALSE(values.Holds(&seven));
}

TEST(GrowArray, ElementSizesWithoutRoomAreRefused)
{
    struct Case
    {
        INT elementSize;
        HRESULT result;
    };
    const Case cases[] = {
        {0, E_FAIL},
        {-4, E_FAIL},
        {0x10000001, E_OUTOFMEMORY},  // 16 x size wraps a 32-bit byte count to 16
        {INT_MAX, E_OUTOFMEMORY},
    };
    for (const Case& c : cases)
    {
        // The constructor takes any size; it is the first Append that refuses it and leaves the
        // array as empty as it was built.
        CGrowArray array(GrowArrayValues, c.elementSize);
        const BYTE element[16] = {};
        EXPECT_EQ(array.Append(element), c.result) << c.elementSize;
        EXPECT_EQ(array.items, nullptr);
        EXPECT_EQ(array.count, 0u);
        EXPECT_EQ(array.capacity, 0u);
    }
}

// The registry path of the readme launcher, with the shell's answers
// recorded in this process.
class ReadmeRegistryPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(samples.path().empty());
        std::filesystem::create_directories(samples.path() + "/C++/Fresnel");
        samples.Write("C++/Fresnel/readme.htm", "htm");
        samples.Write("C++/Fresnel/readme.txt", "txt");
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Stored without a terminator: the launcher ends it at its length.
        const std::string platform = velpin::win32::PlatformPath(samples.path());
        ASSERT_EQ(RegSetValueExA(key, "SDK Samples Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(platform.data()),
                                 static_cast<DWORD>(platform.size())),
                  ERROR_SUCCESS);
        // The call is recorded before the answer is chosen, so calls.size() - 1 is this call's
        // index. Answers repeat from the start when they run out: {32} refuses every call. With
        // none set, each call gets 42, a success because the shell reports failures as 32 or less.
        velpin::win32::SetShellExecuteHandler([this](HWND owner, std::string_view verb, std::string_view file) {
            calls.push_back(std::string(verb) + " " + std::string(file));
            EXPECT_EQ(owner, window);
            return answers.empty() ? INT_PTR{42} : answers[(calls.size() - 1) % answers.size()];
        });
        velpin::win32::SetMessageBoxHandler([this](HWND owner, std::string_view text, std::string_view caption,
                                                   UINT style) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            EXPECT_EQ(owner, window);
            EXPECT_EQ(style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
            return IDOK;
        });
    }
    // Both handlers hold this fixture's address, so they are removed before it is destroyed. The
    // key goes too, so that a later test does not find this sample path.
    void TearDown() override
    {
        velpin::win32::SetShellExecuteHandler(nullptr);
        velpin::win32::SetMessageBoxHandler(nullptr);
        RegDeleteValueA(key, "SDK Samples Path");
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK");
    }
    // Builds the text the shell handler records for a document: the verb, a space and the path
    // with backslashes.
    std::string Sample(const char* name) const
    {
        return "open " + velpin::win32::PlatformPath(samples.path()) + "\\C++\\Fresnel\\" + name;
    }

    velpin::test::TempFolder samples;
    HKEY key = nullptr;
    HWND window = nullptr;  // a box needs a real owner or none
    std::vector<INT_PTR> answers;
    std::vector<std::string> calls;
    std::vector<std::string> boxes;
};

// Both documents exist in the folder, so the single call shows that readme.htm is preferred and
// that the search ends at the first success.
TEST_F(ReadmeRegistryPath, OpensTheSampleFoldersDocument)
{
    AppUtil_OpenReadme(window, "Fresnel");
    EXPECT_EQ(calls, std::vector<std::string>{Sample("readme.htm")});
    EXPECT_TRUE(boxes.empty());
}

// The key and both documents are in place here as well; only the null name keeps the launcher from
// using them.
TEST_F(ReadmeRegistryPath, IsNotTriedWithoutASampleFolderName)
{
    AppUtil_OpenReadme(window, nullptr);
    EXPECT_TRUE(calls.empty());  // nothing beside this test program
    EXPECT_EQ(boxes, std::vector<std::string>{"Graphics SDK Sample|Could not find readme"});
}

TEST_F(ReadmeRegistryPath, ARefusedShellCallMovesOnToTheNextName)
{
    answers = {SE_ERR_NOASSOC, 42};
    AppUtil_OpenReadme(window, "Fresnel");
    EXPECT_EQ(calls, (std::vector<std::string>{Sample("readme.htm"), Sample("readme.txt")}));
    EXPECT_TRUE(boxes.empty());

    // The handler picks its answer by the number of recorded calls, so the list is emptied to
    // start the second round at the first answer and to count its calls alone.
    calls.clear();
    answers = {32};  // 32 is a failure too
    AppUtil_OpenReadme(window, "Fresnel");
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(boxes, std::vector<std::string>{"Graphics SDK Sample|Could not find readme"});
}

}  // namespace
