/*
 * Holds no folder on Windows: Open and Enter refuse, and Leave has nothing to undo.
 */
#include "engine/os/writer_folder.h"

namespace os {

WriterFolder::~WriterFolder() = default;

bool WriterFolder::Open(const std::string&) { return false; }

bool WriterFolder::Enter() const { return false; }

bool WriterFolder::Leave() const { return true; }

}  // namespace os
