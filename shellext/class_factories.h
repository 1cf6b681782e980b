// The class factories of the two classes the library serves: the classic
// class (QBZipMenu: context menu and drop target) and the Windows 11 command
// class (QBZipW11).
#pragma once

#include <windows.h>

namespace qbshell {

// {6C1D4E2B-8A37-4F19-B2C5-39E07A1D5F84}
extern const CLSID kClassicClassId;

// DllGetClassObject: a new factory for either class id, asked for `iid`.
HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** out);

}  // namespace qbshell
