// The UI text probe's hook layer: it replaces entries of the program's own
// import address table so that the program's calls to about thirty Windows
// functions (text drawing, menus, window texts, message and task dialogs,
// file dialogs, launches, hooks, hot keys, tray icons, DPI queries) pass a
// hook first. The hooks record texts (probe_records.h), refuse launches
// other than the engine's allowed subcommands and answer blocking dialogs
// without showing them. Calls made by Windows' own libraries are untouched.
// Only the process started with --selftest-i18n= installs them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qbzip {

// The one program the probe lets start, and the arguments that may follow it.
struct ProbeChildRule {
  std::wstring program;  // full path; empty: nothing may start
  std::vector<std::wstring> subcommands;
};

// The probe's process-wide settings.
struct ProbeState {
  std::wstring outputPath;   // the JSON file of --selftest-i18n=
  std::wstring shotsFolder;  // where captures go; empty: no captures
  std::int32_t hookCount = 0;
  std::uint32_t guardBits = 0;  // bit 0: ShellExecuteW hooked, bit 1: CreateProcessW hooked
  ProbeChildRule childRule;
  std::uint32_t dpiOverride = 0;  // QB_I18N_DPI: 0, or 48..480
  bool dpiRead = false;
  bool dpiNoted = false;  // the "dpi" record was made
};
ProbeState& TheProbeState();

// Replaces, in `module`'s import table, every entry of `function` (a name,
// or "#" and a decimal ordinal) imported from `library` (compared ignoring
// ASCII case) with `hook`, keeping the first real address in *saved.
// Returns how many entries it replaced; names in QB_PROBE_SKIP (comma
// separated, exact) are left alone.
std::int32_t PatchImport(HMODULE module, const char* library, const char* function, void* hook, void** saved);
// Installs every hook on the program's own image; returns the count. Every
// template dialog then runs `dialogFront` (the capture layer's
// ProbeDialogProc) in front of its own procedure.
std::int32_t InstallTextHooks(DLGPROC dialogFront);

void SetProbeChildRule(const std::wstring& program, const std::vector<std::wstring>& subcommands);
bool ProbeChildAllowed(const wchar_t* applicationName, const wchar_t* commandLine);
// QB_I18N_DPI, read once: 48..480, or 0 for none.
std::uint32_t ProbeDpi();

// Records every named item of `menu` and its submenus down to depth 6.
void RecordMenuItems(HMENU menu, int depth);
// The face of the font selected into `dc` (at most 31 characters).
std::wstring DcFontFace(HDC dc);
// The real DrawTextW, for measuring without recording.
int RealDrawTextW(HDC dc, const wchar_t* text, int count, RECT* rect, UINT format);
// The dialog procedure the last DialogBoxIndirectParamW call of this thread
// was given; the capture layer's dialog procedure runs it.
DLGPROC TakeCallerDialogProc();

// GetFullPathNameW in 520 characters; empty on failure or when it needs more.
std::wstring FullPathOf(const std::wstring& path);
// The final path of an existing file or folder; empty when it cannot be had.
std::wstring FinalPathOf(const std::wstring& path);
// True when `path` lies inside `folder` (or is it), both resolved on disk.
bool IsPathInside(const std::wstring& path, const std::wstring& folder);

// Writes the meta line and every record to `path` as JSON lines; false,
// and nothing written, when the file cannot be created.
bool ProbeWriteJson(const std::wstring& path, const std::string& languageCode, std::int32_t hooks,
                    std::int32_t misses);

}  // namespace qbzip
