#include "host/backend.h"

namespace velpin::host {

std::unique_ptr<Backend> MakeSdlBackend(std::string* error) {
  *error = "the SDL backend is not built yet";
  return nullptr;
}

}  // namespace velpin::host
