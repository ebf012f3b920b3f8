#include "gdi/objects.h"

namespace velpin::gdi {

ScreenInfo Screen() { return {1920, 1080}; }

}  // namespace velpin::gdi
