// Names and descriptions of result codes.
#include <d3dx9core.h>
#include <dxerr.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Every code with its name as the platform's headers define them.
struct Named {
  // Unsigned, because a failure code such as 0x80004005 has its top bit set and doesn't fit a
  // signed 32-bit HRESULT; brace initialization would reject it as narrowing. The tests cast at
  // the call instead.
  uint32_t code;
  const char* name;
};
// Holds both failure codes (top bit set) and success codes such as 0x0876086F, so the lookup can't
// be limited to failures. Order carries no meaning. A row added here is checked by the loop below,
// including the length limit on its description.
constexpr Named kDocumented[] = {
    {0x00000000, "S_OK"},
    {0x00000001, "S_FALSE"},
    {0x80004005, "E_FAIL"},
    {0x80070057, "E_INVALIDARG"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80004001, "E_NOTIMPL"},
    {0x80004002, "E_NOINTERFACE"},
    {0x80004003, "E_POINTER"},
    {0x80004004, "E_ABORT"},
    {0x8000FFFF, "E_UNEXPECTED"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x80070006, "E_HANDLE"},
    {0x80070002, "ERROR_FILE_NOT_FOUND"},
    {0x88760818, "D3DERR_WRONGTEXTUREFORMAT"},
    {0x88760819, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {0x8876081A, "D3DERR_UNSUPPORTEDCOLORARG"},
    {0x8876081B, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {0x8876081C, "D3DERR_UNSUPPORTEDALPHAARG"},
    {0x8876081D, "D3DERR_TOOMANYOPERATIONS"},
    {0x8876081E, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {0x8876081F, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {0x88760821, "D3DERR_CONFLICTINGRENDERSTATE"},
    {0x88760822, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {0x88760827, "D3DERR_DRIVERINTERNALERROR"},
    {0x88760866, "D3DERR_NOTFOUND"},
    {0x88760867, "D3DERR_MOREDATA"},
    {0x88760868, "D3DERR_DEVICELOST"},
    {0x88760869, "D3DERR_DEVICENOTRESET"},
    {0x8876086A, "D3DERR_NOTAVAILABLE"},
    {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY"},
    {0x8876086B, "D3DERR_INVALIDDEVICE"},
    {0x8876086C, "D3DERR_INVALIDCALL"},
    {0x8876086D, "D3DERR_DRIVERINVALIDCALL"},
    {0x8876021C, "D3DERR_WASSTILLDRAWING"},
    {0x88760870, "D3DERR_DEVICEREMOVED"},
    {0x88760874, "D3DERR_DEVICEHUNG"},
    {0x8876087B, "D3DERR_UNSUPPORTEDOVERLAY"},
    {0x8876087C, "D3DERR_UNSUPPORTEDOVERLAYFORMAT"},
    {0x8876087D, "D3DERR_CANNOTPROTECTCONTENT"},
    {0x8876087E, "D3DERR_UNSUPPORTEDCRYPTO"},
    {0x88760884, "D3DERR_PRESENT_STATISTICS_DISJOINT"},
    {0x0876086F, "D3DOK_NOAUTOGEN"},
    {0x08760875, "S_NOT_RESIDENT"},
    {0x08760876, "S_RESIDENT_IN_SHARED_MEMORY"},
    {0x08760877, "S_PRESENT_MODE_CHANGED"},
    {0x08760878, "S_PRESENT_OCCLUDED"},
    {0x88760B54, "D3DXERR_CANNOTMODIFYINDEXBUFFER"},
    {0x88760B55, "D3DXERR_INVALIDMESH"},
    {0x88760B56, "D3DXERR_CANNOTATTRSORT"},
    {0x88760B57, "D3DXERR_SKINNINGNOTSUPPORTED"},
    {0x88760B58, "D3DXERR_TOOMANYINFLUENCES"},
    {0x88760B59, "D3DXERR_INVALIDDATA"},
    {0x88760B5A, "D3DXERR_LOADEDMESHASNODATA"},
    {0x88760B5B, "D3DXERR_DUPLICATENAMEDFRAGMENT"},
    {0x88760B5C, "D3DXERR_CANNOTREMOVELASTITEM"},
};

// Each code has its own name, and its diagnostic line (the programs format
// both into 128 characters) is whole.
TEST(ErrorText, EveryDocumentedCodeHasItsNameAndAShortDescription) {
  for (const Named& n : kDocumented) {
    const HRESULT hr = static_cast<HRESULT>(n.code);
    // Compares characters, not pointers, so the function may return any storage.
    EXPECT_STREQ(DXGetErrorStringA(hr), n.name);
    const char* description = DXGetErrorDescriptionA(hr);
    // This one is an ASSERT because the strlen and the formatting below need a real string; an
    // EXPECT would carry on with null.
    ASSERT_NE(description, nullptr) << n.name;
    EXPECT_GT(std::strlen(description), 0u) << n.name;
    char line[128];
    // snprintf returns the length the whole text needs, without the terminator, even when it cuts
    // the output. A result of 127 therefore still fits and 128 doesn't. The fixed text takes 28
    // characters, leaving 99 for name and description together: the 34 of
    // D3DERR_PRESENT_STATISTICS_DISJOINT allow a description of at most 65.
    const int length = std::snprintf(line, sizeof line, "Error: %s error description: %s\n", n.name, description);
    EXPECT_LT(length, 128) << n.name;
  }
  // The macro turns Win32 error 2 into 0x80070002, the value listed in the table, so both
  // spellings must give the same name.
  EXPECT_STREQ(DXGetErrorStringA(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "ERROR_FILE_NOT_FOUND");
}

// The exact texts of the codes a shader diagnostic shows (what creating or
// assembling a shader returns), and of a system error whose message the
// platform documents.
TEST(ErrorText, DescriptionsOfTheShaderCodes) {
  // Texts must match to the last character, full stop included. The system message must end there
  // too, without the line break that Windows message texts usually carry.
  const struct {
    uint32_t code;
    const char* name;
    const char* description;
  } cases[] = {
      {0x8876086C, "D3DERR_INVALIDCALL", "Invalid call."},
      {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY", "Out of video memory."},
      {0x88760B59, "D3DXERR_INVALIDDATA", "Invalid data."},
      {0x8007000E, "E_OUTOFMEMORY", "Ran out of memory."},
      {0x80070002, "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."},
  };
  for (const auto& c : cases) {
    const HRESULT hr = static_cast<HRESULT>(c.code);
    EXPECT_STREQ(DXGetErrorStringA(hr), c.name);
    EXPECT_STREQ(DXGetErrorDescriptionA(hr), c.description) << c.name;
  }
}

// Covers the fallback forms for codes without a known name or text. The hexadecimal number is
// upper case and padded to eight digits.
TEST(ErrorText, UnknownCodesShowTheNumber) {
  EXPECT_STREQ(DXGetErrorStringA(static_cast<HRESULT>(0x82000003u)), "Unknown HRESULT 0x82000003");
  EXPECT_STREQ(DXGetErrorDescriptionA(static_cast<HRESULT>(0x82000003u)), "Unknown error 0x82000003.");
  // 9999 is 0x270F; the macro adds the failure bit and facility 7, giving 0x8007270F. The text
  // shows the low 16 bits in decimal and then the whole code.
  EXPECT_STREQ(DXGetErrorDescriptionA(HRESULT_FROM_WIN32(9999)), "Unknown Win32 error 9999 (0x8007270F).");
  // With the top bit clear, 7 counts as success, so the wording differs from that for failures.
  EXPECT_STREQ(DXGetErrorDescriptionA(static_cast<HRESULT>(0x00000007u)), "Unknown success code 0x00000007.");
  // Limits only the length, with every bit of the code set; the expected form above would take 26
  // characters.
  EXPECT_LT(std::strlen(DXGetErrorStringA(static_cast<HRESULT>(0xFFFFFFFFu))), 40u);
}

}  // namespace
