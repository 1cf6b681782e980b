// Copies into caller-sized buffers with the rules of the SDK's safe-string
// functions: a length of 0 or above 2147483647 fails (an empty string is
// written when the length is not 0), text that does not fit is cut and
// terminated and reported as STRSAFE_E_INSUFFICIENT_BUFFER.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qbshell {

constexpr std::size_t kBoundedCopyMaxLength = 2147483647;
constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007A);  // STRSAFE_E_INSUFFICIENT_BUFFER

HRESULT BoundedCopy(wchar_t* buffer, std::size_t length, const wchar_t* text);
HRESULT BoundedCopy(char* buffer, std::size_t length, const char* text);

}  // namespace qbshell
