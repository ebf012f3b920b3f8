// Names and descriptions of result codes.
#include <d3dx9core.h>
#include <dxerr.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each table row goes through both lookups. The name has to match exactly, while the description
// only has to be non-null, non-empty and under 60 characters, so its wording can change freely.
TEST(ErrorText, KnownCodes) {
  struct Case {
    // Unsigned, because failure codes have the top bit set and would be a narrowing error as
    // signed HRESULT values in the braces.
    uint32_t code;
    const char* name;
  } cases[] = {
      {0x8876086C, "D3DERR_INVALIDCALL"},      {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY"},
      {0x88760868, "D3DERR_DEVICELOST"},       {0x88760869, "D3DERR_DEVICENOTRESET"},
      {0x8876086A, "D3DERR_NOTAVAILABLE"},     {0x88760867, "D3DERR_MOREDATA"},
      {0x88760B59, "D3DXERR_INVALIDDATA"},     {0x8007000E, "E_OUTOFMEMORY"},
      {0x80004005, "E_FAIL"},                  {0x80070057, "E_INVALIDARG"},
      {0x00000000, "S_OK"},                    {0x00000001, "S_FALSE"},
      {0x80070002, "ERROR_FILE_NOT_FOUND"},    {0x80070005, "E_ACCESSDENIED"},
  };
  for (const Case& c : cases) {
    const HRESULT hr = static_cast<HRESULT>(c.code);
    EXPECT_STREQ(DXGetErrorStringA(hr), c.name);
    const char* description = DXGetErrorDescriptionA(hr);
    // Asserts rather than expects, since strlen on a null pointer below would crash.
    ASSERT_NE(description, nullptr);
    EXPECT_GT(std::strlen(description), 0u);
    EXPECT_LT(std::strlen(description), 60u) << c.name;
  }
  // The std::string operand makes this compare characters instead of pointers.
  EXPECT_EQ(DXGetErrorStringA(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), std::string("ERROR_FILE_NOT_FOUND"));
}

TEST(ErrorText, UnknownCodesShowTheNumber) {
  EXPECT_STREQ(DXGetErrorStringA(static_cast<HRESULT>(0x82000003u)), "Unknown HRESULT 0x82000003");
  EXPECT_STREQ(DXGetErrorDescriptionA(static_cast<HRESULT>(0x82000003u)), "Unknown error 0x82000003.");
  // 9999 is 0x270F; the macro adds the failure bit and the Win32 facility, giving 0x8007270F.
  EXPECT_STREQ(DXGetErrorDescriptionA(HRESULT_FROM_WIN32(9999)), "Unknown Win32 error 9999 (0x8007270F).");
  EXPECT_STREQ(DXGetErrorDescriptionA(static_cast<HRESULT>(0x00000007u)), "Unknown success code 0x00000007.");
  EXPECT_LT(std::strlen(DXGetErrorStringA(static_cast<HRESULT>(0xFFFFFFFFu))), 40u);
}

}  // namespace
