// Placeholder until opening archives lands: no reader can be opened yet.
#include "engine/command_line.h"

archive* Request::OpenReader(std::string& error, const char*) const {
  error = "open: not built yet";
  return nullptr;
}
