// The updater run's decisions over values it has read: whether the machine's
// installer already rolled the target back, and the text of a registry
// string read into a fixed buffer.
#pragma once

#include <cstddef>
#include <string>

namespace qbzip {

// A registry string value (UTF-16, little-endian) read into a buffer of
// `bufferBytes`, of which the system reported `dataBytes`: the text ends at
// the data's length (never past the buffer) or at its first NUL, whichever
// comes first.
std::wstring RegistryTextInBuffer(const unsigned char* buffer, std::size_t bufferBytes, std::size_t dataBytes);

// True when the installer's last result for `lastTarget` is a roll-back
// ("reverted", "revert-unsafe", "restore-failed", "stage-failed"; exact) and
// that target is `latest` byte for byte.
bool MachineRefusesValues(const std::wstring& lastResult, const std::wstring& lastTarget, const std::string& latest);

}  // namespace qbzip
