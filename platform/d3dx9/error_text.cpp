// Names and descriptions of HRESULTs for messages.
#include <dxerr.h>

#include <cstdio>
#include <string_view>

namespace {

// One row of the table that both public functions search. The pointers refer to string literals,
// so a caller may keep a name or description found here for as long as the module is loaded.
struct ErrorText {
  // Unsigned, because failure codes have the top bit set: a literal such as 0x80004001u in braces
  // would be a narrowing error for the signed HRESULT.
  uint32_t code;
  const char* name;
  const char* description;
};

// The rows are not in numeric order (0x8007000E stands before 0x80070001, and 0x8876017C among the
// 0x88760800 codes), so a lookup has to scan and cannot use a binary search. A second row with the
// same code would never be reached, since the first match wins. Success codes are listed too, so a
// hit does not imply a failure.
constexpr ErrorText kTexts[] = {
    {0x00000000u, "S_OK", "The operation succeeded."},
    {0x00000001u, "S_FALSE", "The operation succeeded with a fall-back."},
    {0x80004001u, "E_NOTIMPL", "Not implemented."},
    {0x80004002u, "E_NOINTERFACE", "No such interface supported."},
    {0x80004003u, "E_POINTER", "Invalid pointer."},
    {0x80004004u, "E_ABORT", "Operation aborted."},
    {0x80004005u, "E_FAIL", "Unspecified error."},
    {0x8000FFFFu, "E_UNEXPECTED", "Catastrophic failure."},
    {0x80070005u, "E_ACCESSDENIED", "General access denied error."},
    {0x80070006u, "E_HANDLE", "Invalid handle."},
    {0x8007000Eu, "E_OUTOFMEMORY", "Ran out of memory."},
    {0x80070057u, "E_INVALIDARG", "An invalid parameter was passed."},
    {0x80070001u, "ERROR_INVALID_FUNCTION", "Incorrect function."},
    {0x80070002u, "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."},
    {0x80070003u, "ERROR_PATH_NOT_FOUND", "The system cannot find the path specified."},
    {0x80070004u, "ERROR_TOO_MANY_OPEN_FILES", "The system cannot open the file."},
    {0x80070008u, "ERROR_NOT_ENOUGH_MEMORY", "Not enough storage to process this command."},
    {0x8007000Bu, "ERROR_BAD_FORMAT", "A program with an incorrect format."},
    {0x8007000Du, "ERROR_INVALID_DATA", "The data is invalid."},
    {0x8007001Du, "ERROR_WRITE_FAULT", "The system cannot write to the device."},
    {0x8007001Eu, "ERROR_READ_FAULT", "The system cannot read from the device."},
    {0x80070026u, "ERROR_HANDLE_EOF", "Reached the end of the file."},
    {0x80070032u, "ERROR_NOT_SUPPORTED", "The request is not supported."},
    {0x80070050u, "ERROR_FILE_EXISTS", "The file exists."},
    {0x80070078u, "ERROR_CALL_NOT_IMPLEMENTED", "This function is not supported."},
    {0x8007007Au, "ERROR_INSUFFICIENT_BUFFER", "The data area passed is too small."},
    {0x8007007Bu, "ERROR_INVALID_NAME", "The file name syntax is incorrect."},
    {0x8007007Eu, "ERROR_MOD_NOT_FOUND", "The specified module could not be found."},
    {0x8007007Fu, "ERROR_PROC_NOT_FOUND", "The specified procedure could not be found."},
    {0x800700B7u, "ERROR_ALREADY_EXISTS", "The file already exists."},
    {0x800700CBu, "ERROR_ENVVAR_NOT_FOUND", "The environment option was not found."},
    {0x800700EAu, "ERROR_MORE_DATA", "More data is available."},
    {0x80070103u, "ERROR_NO_MORE_ITEMS", "No more data is available."},
    {0x80070578u, "ERROR_INVALID_WINDOW_HANDLE", "Invalid window handle."},
    {0x8007057Fu, "ERROR_CANNOT_FIND_WND_CLASS", "Cannot find the window class."},
    {0x80070582u, "ERROR_CLASS_ALREADY_EXISTS", "The window class already exists."},
    {0x800703F2u, "ERROR_BADKEY", "The configuration registry key is invalid."},
    {0x800703F3u, "ERROR_CANTOPEN", "The registry key could not be opened."},
    {0x800703F4u, "ERROR_CANTREAD", "The registry key could not be read."},
    {0x800703F5u, "ERROR_CANTWRITE", "The registry key could not be written."},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT", "Wrong texture format."},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION", "Unsupported color operation."},
    {0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG", "Unsupported color argument."},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION", "Unsupported alpha operation."},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG", "Unsupported alpha argument."},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS", "Too many operations."},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER", "Conflicting texture filter."},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE", "Unsupported factor value."},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE", "Conflicting render state."},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "Unsupported texture filter."},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE", "Conflicting texture palette."},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR", "Driver internal error."},
    {0x88760866u, "D3DERR_NOTFOUND", "Not found."},
    {0x88760867u, "D3DERR_MOREDATA", "More data."},
    {0x88760868u, "D3DERR_DEVICELOST", "Device lost."},
    {0x88760869u, "D3DERR_DEVICENOTRESET", "Device not reset."},
    {0x8876086Au, "D3DERR_NOTAVAILABLE", "Not available."},
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY", "Out of video memory."},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE", "Invalid device."},
    {0x8876086Cu, "D3DERR_INVALIDCALL", "Invalid call."},
    {0x8876086Du, "D3DERR_DRIVERINVALIDCALL", "Driver invalid call."},
    {0x8876021Cu, "D3DERR_WASSTILLDRAWING", "Was still drawing."},
    {0x88760870u, "D3DERR_DEVICEREMOVED", "Device removed."},
    {0x88760874u, "D3DERR_DEVICEHUNG", "Device hung."},
    {0x8876087Bu, "D3DERR_UNSUPPORTEDOVERLAY", "Unsupported overlay."},
    {0x8876087Cu, "D3DERR_UNSUPPORTEDOVERLAYFORMAT", "Unsupported overlay format."},
    {0x8876087Du, "D3DERR_CANNOTPROTECTCONTENT", "Cannot protect content."},
    {0x8876087Eu, "D3DERR_UNSUPPORTEDCRYPTO", "Unsupported cryptographic system."},
    {0x88760884u, "D3DERR_PRESENT_STATISTICS_DISJOINT", "Presentation statistics are disjoint."},
    {0x0876086Fu, "D3DOK_NOAUTOGEN", "Mipmaps are not generated automatically."},
    {0x08760875u, "S_NOT_RESIDENT", "The resource is not resident in memory."},
    {0x08760876u, "S_RESIDENT_IN_SHARED_MEMORY", "The resource is resident in shared memory."},
    {0x08760877u, "S_PRESENT_MODE_CHANGED", "The desktop display mode has changed."},
    {0x08760878u, "S_PRESENT_OCCLUDED", "The presentation area is occluded."},
    {0x88760B54u, "D3DXERR_CANNOTMODIFYINDEXBUFFER", "Index buffer cannot be modified."},
    {0x88760B55u, "D3DXERR_INVALIDMESH", "Invalid mesh."},
    {0x88760B56u, "D3DXERR_CANNOTATTRSORT", "Attribute sort is not supported."},
    {0x88760B57u, "D3DXERR_SKINNINGNOTSUPPORTED", "Skinning is not supported."},
    {0x88760B58u, "D3DXERR_TOOMANYINFLUENCES", "Too many influences."},
    {0x88760B59u, "D3DXERR_INVALIDDATA", "Invalid data."},
    {0x88760B5Au, "D3DXERR_LOADEDMESHASNODATA", "Loaded mesh has no data."},
    {0x88760B5Bu, "D3DXERR_DUPLICATENAMEDFRAGMENT", "A fragment with that name already exists."},
    {0x88760B5Cu, "D3DXERR_CANNOTREMOVELASTITEM", "The last item cannot be deleted."},
};

// Returns the first row whose code equals hr, or null. Both callers take null as the signal to
// format a text of their own, which is why neither of them ever returns null.
const ErrorText* find(HRESULT hr) {
  // The loop variable has to stay a reference: the address returned is that of the static row,
  // while a copy would be gone once the loop ends.
  for (const ErrorText& t : kTexts)
    if (t.code == static_cast<uint32_t>(hr)) return &t;
  return nullptr;
}

}  // namespace

// A known code gives a literal that stays valid; an unknown one gives a per-thread buffer that the
// next unknown code on the same thread overwrites. Callers that keep the text must copy it.
const char* WINAPI DXGetErrorStringA(HRESULT hr) {
  if (const ErrorText* t = find(hr)) return t->name;
  // The longest result is 26 characters and a terminating zero, so 32 bytes hold it. The buffer is
  // separate from the one in DXGetErrorDescriptionA, so one message can use both results.
  thread_local char text[32];
  std::snprintf(text, sizeof text, "Unknown HRESULT 0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Has the same lifetime rule as DXGetErrorStringA: table texts stay valid, formatted ones only
// until this thread asks for another unknown code.
const char* WINAPI DXGetErrorDescriptionA(HRESULT hr) {
  if (const ErrorText* t = find(hr)) return t->description;
  // The longest form, "Unknown Win32 error 65535 (0x8007FFFF).", needs 39 characters and the
  // terminating zero.
  thread_local char text[48];
  // Unsigned, so that the shifts below bring in zeros instead of copies of the sign bit.
  const uint32_t code = static_cast<uint32_t>(hr);
  // The top bit of an HRESULT is its severity: 1 means failure, 0 success.
  const char* kind = code >> 31 ? "error" : "success code";
  // Facility 7 marks a wrapped Win32 error whose number is the low 16 bits. 0x80070020 is not in
  // the table: its top bit is set, its facility is 7 and its low half is 0x20, so the text is
  // "Unknown Win32 error 32 (0x80070020)." With the top bit clear, 0x00070020 takes the other
  // branch and is reported as a success code.
  if (code >> 31 && ((code >> 16) & 0x1FFF) == 7)
    std::snprintf(text, sizeof text, "Unknown Win32 error %u (0x%08X).", code & 0xFFFF, code);
  else
    std::snprintf(text, sizeof text, "Unknown %s 0x%08X.", kind, code);
  return text;
}
