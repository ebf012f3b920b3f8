// Input as if it came from the host, for tests in one process: the event is
// turned into messages at once (posted input, sent window changes), exactly
// as a backend's or the script's event would be.
#pragma once

#include "host/backend.h"

namespace velpin::win32 {

void InjectHostEvent(const host::Event& event);

}  // namespace velpin::win32
