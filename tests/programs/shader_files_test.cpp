// The token file: what LoadShaderTokens accepts and refuses, and that
// SaveShaderTokens replaces a file whole or leaves it alone.
#include <windows.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "program_harness.h"
#include "shader_files.h"

namespace fs = std::filesystem;

namespace
{
using Bytes = std::vector<unsigned char>;

// Splits each token into four bytes, lowest first, the order a little-endian file holds.
// 0xFFFE0101 becomes 01 01 FE FF, so byte 0 of a stream is the low byte of its version token.
Bytes TokenBytes(std::initializer_list<DWORD> tokens)
{
    Bytes bytes(tokens.size() * 4);
    size_t at = 0;
    for (DWORD token : tokens)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at++] = (unsigned char)(token >> (8 * i));
    }
    return bytes;
}

// The tokens of "vs_1_1 / dcl_position v0 / mov oPos, v0".
const Bytes WholeStream = TokenBytes({0xFFFE0101u, 0x0000001Fu, 0x80000000u, 0x900F0000u, 0x00000001u,
                                      0xC00F0000u, 0x90E40000u, 0x0000FFFFu});

// Truncating matters where a test writes the same path twice, as a shorter second content would
// otherwise keep the tail of the first. The stream closes on return, so the bytes are on disk
// before the code under test opens the file.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// A file that cannot be opened reads as an empty vector, so a comparison with non-empty expected
// bytes fails instead of throwing.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Copies the contents, so the result stays valid after the buffer is released. The length comes
// from the buffer itself, so a comparison also catches one that is too long or too short.
Bytes BufferBytes(ID3DXBuffer* buffer)
{
    const unsigned char* data = (const unsigned char*)buffer->GetBufferPointer();
    return Bytes(data, data + buffer->GetBufferSize());
}

// Runs each test in a fresh folder with a Shader subfolder, the way the
// programs see their run folder, so relative Windows paths work.
class ShaderFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/velpin-shader-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directory(folder / "Shader");
        previous = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, so the process is not left in a directory that no
        // longer exists. Every entry is made writable first, because tests leave read-only files
        // behind that could stop remove_all.
        fs::current_path(previous);
        for (auto& entry : fs::recursive_directory_iterator(folder))
            programs::MakeWritable(entry.path());
        fs::remove_all(folder);
    }

    // The caller owns the returned buffer and must release it. The check is an EXPECT because a
    // gtest ASSERT can only be used in a function that returns void.
    ID3DXBuffer* MakeBuffer(const Bytes& bytes)
    {
        ID3DXBuffer* buffer = nullptr;
        EXPECT_EQ(D3DXCreateBuffer((DWORD)bytes.size(), &buffer), S_OK);
        memcpy(buffer->GetBufferPointer(), bytes.data(), bytes.size());
        return buffer;
    }

    // Absolute, so the helpers reach their files whatever the working directory is, while the
    // functions under test get relative paths with backslashes.
    fs::path folder;
    fs::path previous;
};

TEST_F(ShaderFilesTest, LoadGivesTheWholeFile)
{
    WriteFile(folder / "Shader/basic.bin", WholeStream);
    ID3DXBuffer* tokens = nullptr;
    ASSERT_EQ(LoadShaderTokens("Shader\\basic.bin", &tokens), S_OK);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(BufferBytes(tokens), WholeStream);
    tokens->Release();
}

TEST_F(ShaderFilesTest, LoadOfAMissingFileReportsItCannotBeOpened)
{
    // A non-null junk value, never dereferenced: the null check below passes only if the call
    // itself clears the pointer. S_FALSE also satisfies SUCCEEDED, so a caller has to compare with
    // S_OK or test the pointer.
    ID3DXBuffer* tokens = (ID3DXBuffer*)this;
    EXPECT_EQ(LoadShaderTokens("Shader\\basic.bin", &tokens), S_FALSE);
    EXPECT_EQ(tokens, nullptr);
}

TEST_F(ShaderFilesTest, LoadRefusesWhatIsNotAWholeStream)
{
    // Of the 32 bytes this keeps 28, still whole tokens with the right version, so only the end
    // token is missing. The next one keeps 30, which breaks the multiple of four.
    Bytes noEnd(WholeStream.begin(), WholeStream.end() - 4);
    Bytes shortRead(WholeStream.begin(), WholeStream.end() - 2);
    Bytes otherVersion = WholeStream;
    otherVersion[0] = 0x00;  // vs_1_0
    struct Case
    {
        const char* what;
        Bytes bytes;
        HRESULT expected;
    } cases[] = {
        {"empty file", {}, D3DXERR_INVALIDDATA},
        {"one token", TokenBytes({0xFFFE0101u}), D3DXERR_INVALIDDATA},
        {"length not a multiple of 4", shortRead, D3DXERR_INVALIDDATA},
        {"no end token", noEnd, D3DXERR_INVALIDDATA},
        {"other version", otherVersion, D3DXERR_INVALIDDATA},
        {"end token only", TokenBytes({0x0000FFFFu, 0x0000FFFFu}), D3DXERR_INVALIDDATA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(folder / "Shader/basic.bin", c.bytes);
        // Set again on every pass, so a null left by one case cannot satisfy the check of the
        // next.
        ID3DXBuffer* tokens = (ID3DXBuffer*)this;
        EXPECT_EQ(LoadShaderTokens("Shader\\basic.bin", &tokens), c.expected);
        EXPECT_EQ(tokens, nullptr);
    }
}

TEST_F(ShaderFilesTest, LoadOfAFolderFailsWithoutATokenBuffer)
{
    // The path exists but holds no readable bytes. Only "not S_OK" is asked for, so the test does
    // not fix which failure code is reported.
    fs::create_directory(folder / "Shader/basic.bin");
    ID3DXBuffer* tokens = (ID3DXBuffer*)this;
    HRESULT hr = LoadShaderTokens("Shader\\basic.bin", &tokens);
    EXPECT_NE(hr, S_OK);
    EXPECT_EQ(tokens, nullptr);
}

TEST_F(ShaderFilesTest, LoadChecksItsArguments)
{
    ID3DXBuffer* tokens = nullptr;
    // No basic.bin exists here, so getting E_INVALIDARG from the second call, and not the S_FALSE
    // of a missing file, shows that arguments are checked before the file.
    EXPECT_EQ(LoadShaderTokens(nullptr, &tokens), E_INVALIDARG);
    EXPECT_EQ(LoadShaderTokens("Shader\\basic.bin", nullptr), E_INVALIDARG);
}

TEST_F(ShaderFilesTest, SaveWritesANewFileAndReplacesAnOldOne)
{
    ID3DXBuffer* tokens = MakeBuffer(WholeStream);
    SaveShaderTokens("Shader\\basic.bin", tokens);
    EXPECT_EQ(ReadFile(folder / "Shader/basic.bin"), WholeStream);

    // Longer than the 32-byte stream on purpose: overwriting in place without truncating would
    // leave 368 old bytes at the end.
    WriteFile(folder / "Shader/basic.bin", Bytes(400, 0xAB));
    SaveShaderTokens("Shader\\basic.bin", tokens);
    EXPECT_EQ(ReadFile(folder / "Shader/basic.bin"), WholeStream);
    EXPECT_FALSE(fs::exists(folder / "Shader/basic.bin.tmp"));
    tokens->Release();

    // What was saved loads back as it was.
    ID3DXBuffer* loaded = nullptr;
    ASSERT_EQ(LoadShaderTokens("Shader\\basic.bin", &loaded), S_OK);
    EXPECT_EQ(BufferBytes(loaded), WholeStream);
    loaded->Release();
}

TEST_F(ShaderFilesTest, SaveLeavesAReadOnlyFileAlone)
{
    const Bytes old(12, 0x5A);
    WriteFile(folder / "Shader/basic.bin", old);
    // Skipping comes before the buffer is made, so there is nothing to release on that path.
    if (!programs::MakeUnwritable(folder / "Shader/basic.bin"))
        GTEST_SKIP() << "no way to make a file unwritable here";
    ID3DXBuffer* tokens = MakeBuffer(WholeStream);
    SaveShaderTokens("Shader\\basic.bin", tokens);
    tokens->Release();
    EXPECT_EQ(ReadFile(folder / "Shader/basic.bin"), old);
    EXPECT_FALSE(fs::exists(folder / "Shader/basic.bin.tmp"));
}

// A save killed between writing its temporary file and the rename leaves the
// temporary behind; the next save replaces it, whether it holds part of the
// tokens or is a link to a file elsewhere, and leaves none.
TEST_F(ShaderFilesTest, SaveAfterAKilledSaveReplacesItsStrayTemporaryFile)
{
    const Bytes outside(20, 0x33);
    WriteFile(folder / "outside.bin", outside);
    ID3DXBuffer* tokens = MakeBuffer(WholeStream);
    for (int kind = 0; kind < 2; ++kind)
    {
        SCOPED_TRACE(kind == 0 ? "half-written leftover" : "link to a file elsewhere");
        // Removes the first pass's result, so the second pass cannot succeed on an old file. On
        // the first pass there is nothing to remove, which is not an error.
        fs::remove(folder / "Shader/basic.bin");
        if (kind == 0)
        {
            // Six bytes are one and a half tokens.
            WriteFile(folder / "Shader/basic.bin.tmp", Bytes(WholeStream.begin(), WholeStream.begin() + 6));
        }
        else
        {
            // Writing through this link would change outside.bin, and renaming it would turn
            // basic.bin into a link; the checks below cover both.
            fs::create_symlink(folder / "outside.bin", folder / "Shader/basic.bin.tmp");
        }
        SaveShaderTokens("Shader\\basic.bin", tokens);
        EXPECT_EQ(ReadFile(folder / "Shader/basic.bin"), WholeStream);
        EXPECT_FALSE(fs::is_symlink(folder / "Shader/basic.bin"));
        // Looks at the link itself, since a plain exists follows links and would report a dangling
        // one as absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Shader/basic.bin.tmp")));
        EXPECT_EQ(ReadFile(folder / "outside.bin"), outside);
    }
    tokens->Release();
}

// Plain permission bits, without the harness's immutable flag: a 0444 file
// counts as read-only for root too (CI runs as root).
TEST_F(ShaderFilesTest, SaveLeavesAFileWithoutWriteBitsAlone)
{
    const Bytes old(12, 0x5A);
    WriteFile(folder / "Shader/basic.bin", old);
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(folder / "Shader/basic.bin", readOnly);
    ID3DXBuffer* tokens = MakeBuffer(WholeStream);
    SaveShaderTokens("Shader\\basic.bin", tokens);
    tokens->Release();
    EXPECT_EQ(ReadFile(folder / "Shader/basic.bin"), old);
    EXPECT_EQ(fs::status(folder / "Shader/basic.bin").permissions(), readOnly);
    EXPECT_FALSE(fs::exists(folder / "Shader/basic.bin.tmp"));
}

// The replaced file keeps its permission bits, and a symbolic link in its
// place stays a link while the file it names gets the new stream.
TEST_F(ShaderFilesTest, SaveKeepsTheModeAndWritesThroughASymbolicLink)
{
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // that did not copy the mode would show.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    WriteFile(folder / "Shader/basic.bin", Bytes(400, 0xAB));
    fs::permissions(folder / "Shader/basic.bin", mode);
    ID3DXBuffer* tokens = MakeBuffer(WholeStream);
    SaveShaderTokens("Shader\\basic.bin", tokens);
    EXPECT_EQ(ReadFile(folder / "Shader/basic.bin"), WholeStream);
    EXPECT_EQ(fs::status(folder / "Shader/basic.bin").permissions(), mode);

    fs::create_directory(folder / "kept");
    WriteFile(folder / "kept/diffuse.bin", Bytes(8, 0x11));
    fs::permissions(folder / "kept/diffuse.bin", mode);
    // The relative target is resolved from the link's own folder, Shader, and so names
    // kept/diffuse.bin.
    fs::create_symlink("../kept/diffuse.bin", folder / "Shader/diffuse.bin");
    SaveShaderTokens("Shader\\diffuse.bin", tokens);
    tokens->Release();
    EXPECT_TRUE(fs::is_symlink(folder / "Shader/diffuse.bin"));
    EXPECT_EQ(fs::read_symlink(folder / "Shader/diffuse.bin"), "../kept/diffuse.bin");
    EXPECT_EQ(ReadFile(folder / "kept/diffuse.bin"), WholeStream);
    EXPECT_EQ(fs::status(folder / "kept/diffuse.bin").permissions(), mode);
    // A temporary file could be left beside the link or beside its target, so both places are
    // checked.
    EXPECT_FALSE(fs::exists(folder / "Shader/diffuse.bin.tmp"));
    EXPECT_FALSE(fs::exists(folder / "kept/diffuse.bin.tmp"));
}

TEST_F(ShaderFilesTest, SaveIntoAMissingFolderWritesNothing)
{
    ID3DXBuffer* tokens = MakeBuffer(WholeStream);
    SaveShaderTokens("Missing\\basic.bin", tokens);
    SaveShaderTokens(nullptr, tokens);
    // A null buffer must not create or truncate the target, hence the check that basic.bin does
    // not exist.
    SaveShaderTokens("Shader\\basic.bin", nullptr);
    tokens->Release();
    EXPECT_FALSE(fs::exists(folder / "Missing"));
    EXPECT_FALSE(fs::exists(folder / "Shader/basic.bin"));
}

TEST(ShaderErrorLine, FitsTheBufferAndEndsInALineFeed)
{
    char line[128];
    EXPECT_STREQ(FormatShaderErrorLine(line, sizeof(line), "D3DERR_INVALIDCALL", "Invalid call"),
                 "Error: D3DERR_INVALIDCALL error description: Invalid call\n");

    const std::string longName(200, 'N');
    // The filler marks untouched bytes. Passing 100 for a 128-byte array lets the test look at
    // line[100] without leaving the array.
    memset(line, '#', sizeof(line));
    FormatShaderErrorLine(line, 100, longName.c_str(), "never reached");
    // 99 characters plus the terminator fill the 100 bytes: 7 for the prefix, 1 for the line feed
    // at index 98, and 91 left for the cut name.
    EXPECT_EQ(strlen(line), 99u);
    EXPECT_EQ(line[98], '\n');
    EXPECT_EQ(std::string(line, 7), "Error: ");
    EXPECT_EQ(line[100], '#');  // nothing past the given size

    // Null strings count as empty, which leaves two spaces in a row after the first colon.
    EXPECT_STREQ(FormatShaderErrorLine(line, sizeof(line), nullptr, nullptr), "Error:  error description: \n");
}
}
