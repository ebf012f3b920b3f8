// Names of surface, depth-stencil, buffer and compressed formats.
#include "d3dhelper.h"

#include <string.h>

namespace {

// The name points at a string literal, so a pointer handed out by D3DHelper_FormatName stays valid
// for the whole run.
struct FormatNameEntry
{
    D3DFORMAT format;
    const char* name;
};

// Takes value and text from one spelling, so they cannot drift apart: FORMAT_NAME(D3DFMT_A8)
// becomes { D3DFMT_A8, "D3DFMT_A8" }.
#define FORMAT_NAME(f) { f, #f }

// Searched from the start, so the order has no meaning. D3DFMT_UNKNOWN has its own entry and
// therefore does not yield the "Unknown format" text.
const FormatNameEntry formatNames[] = {
    FORMAT_NAME(D3DFMT_UNKNOWN),
    FORMAT_NAME(D3DFMT_R8G8B8),
    FORMAT_NAME(D3DFMT_A8R8G8B8),
    FORMAT_NAME(D3DFMT_X8R8G8B8),
    FORMAT_NAME(D3DFMT_R5G6B5),
    FORMAT_NAME(D3DFMT_X1R5G5B5),
    FORMAT_NAME(D3DFMT_A1R5G5B5),
    FORMAT_NAME(D3DFMT_A4R4G4B4),
    FORMAT_NAME(D3DFMT_R3G3B2),
    FORMAT_NAME(D3DFMT_A8),
    FORMAT_NAME(D3DFMT_A8R3G3B2),
    FORMAT_NAME(D3DFMT_X4R4G4B4),
    FORMAT_NAME(D3DFMT_A2B10G10R10),
    FORMAT_NAME(D3DFMT_A8B8G8R8),
    FORMAT_NAME(D3DFMT_X8B8G8R8),
    FORMAT_NAME(D3DFMT_G16R16),
    FORMAT_NAME(D3DFMT_A2R10G10B10),
    FORMAT_NAME(D3DFMT_A16B16G16R16),
    FORMAT_NAME(D3DFMT_A8P8),
    FORMAT_NAME(D3DFMT_P8),
    FORMAT_NAME(D3DFMT_L8),
    FORMAT_NAME(D3DFMT_A8L8),
    FORMAT_NAME(D3DFMT_A4L4),
    FORMAT_NAME(D3DFMT_V8U8),
    FORMAT_NAME(D3DFMT_L6V5U5),
    FORMAT_NAME(D3DFMT_X8L8V8U8),
    FORMAT_NAME(D3DFMT_Q8W8V8U8),
    FORMAT_NAME(D3DFMT_V16U16),
    FORMAT_NAME(D3DFMT_A2W10V10U10),
    FORMAT_NAME(D3DFMT_D16_LOCKABLE),
    FORMAT_NAME(D3DFMT_D32),
    FORMAT_NAME(D3DFMT_D15S1),
    FORMAT_NAME(D3DFMT_D24S8),
    FORMAT_NAME(D3DFMT_D24X8),
    FORMAT_NAME(D3DFMT_D24X4S4),
    FORMAT_NAME(D3DFMT_D16),
    FORMAT_NAME(D3DFMT_L16),
    FORMAT_NAME(D3DFMT_VERTEXDATA),
    FORMAT_NAME(D3DFMT_INDEX16),
    FORMAT_NAME(D3DFMT_INDEX32),
    FORMAT_NAME(D3DFMT_Q16W16V16U16),
    FORMAT_NAME(D3DFMT_R16F),
    FORMAT_NAME(D3DFMT_G16R16F),
    FORMAT_NAME(D3DFMT_A16B16G16R16F),
    FORMAT_NAME(D3DFMT_R32F),
    FORMAT_NAME(D3DFMT_G32R32F),
    FORMAT_NAME(D3DFMT_A32B32G32R32F),
    FORMAT_NAME(D3DFMT_CxV8U8),
    FORMAT_NAME(D3DFMT_MULTI2_ARGB8),
    FORMAT_NAME(D3DFMT_DXT1),
    FORMAT_NAME(D3DFMT_DXT2),
    FORMAT_NAME(D3DFMT_DXT3),
    FORMAT_NAME(D3DFMT_DXT4),
    FORMAT_NAME(D3DFMT_DXT5),
    FORMAT_NAME(D3DFMT_YUY2),
    FORMAT_NAME(D3DFMT_UYVY),
};

#undef FORMAT_NAME

const char unknownFormat[] = "Unknown format";
// An array, not a pointer, because the prefix length is taken with sizeof below.
const char namePrefix[] = "D3DFMT_";

} // namespace

// Falls back to unknownFormat when no entry matches, so the result is never NULL. The caller must
// not free or change it.
const char* D3DHelper_FormatName(D3DFORMAT format, bool withPrefix)
{
    const char* name = unknownFormat;
    for (size_t i = 0; i < sizeof(formatNames) / sizeof(formatNames[0]); ++i)
    {
        if (formatNames[i].format == format)
        {
            name = formatNames[i].name;
            break;
        }
    }
    if (withPrefix)
        return name;
    // Skips sizeof - 1 = 7 characters, leaving out the terminator: "D3DFMT_A8" gives a pointer to
    // "A8" inside the same literal. The fallback text has no prefix, so strstr returns NULL and it
    // comes back whole.
    const char* prefix = strstr(name, namePrefix);
    return prefix != NULL ? prefix + (sizeof(namePrefix) - 1) : name;
}
