// The two command lines built from paths, kept apart from the process starts
// so that their quoting is checked on both builds.
#include "desktop/integration/explorer_restart.h"
#include "desktop/integration/win11_menu_controller.h"
#include "desktop/jobs/argument_quoting.h"

namespace qbzip {

namespace {

// A path for the command: bare when it has no space, else quoted.
std::wstring CommandPath(const std::wstring& path) {
  return path.find(L' ') == std::wstring::npos ? path : QuotedArgument(path);
}

}  // namespace

std::wstring ExplorerRestartCommand(const std::wstring& systemFolder, const std::wstring& windowsFolder) {
  const std::wstring taskkill = CommandPath(systemFolder + L"\\taskkill.exe");
  const std::wstring explorer = CommandPath(windowsFolder + L"\\explorer.exe");
  const bool quoted = taskkill.front() == L'"' || explorer.front() == L'"';
  // start takes a first quoted argument as the window title, and cmd /c
  // drops the outermost quotes of a line that holds more than two.
  const std::wstring command =
      taskkill + L" /f /im explorer.exe & start " + (explorer.front() == L'"' ? L"\"\" " : L"") + explorer;
  return L"cmd /c " + (quoted ? L"\"" + command + L"\"" : command);
}

std::wstring Win11ControllerCommandLine(const std::wstring& controller, const std::wstring& configuration) {
  return QuotedArgument(controller) + L" ensure " + QuotedArgument(configuration);
}

}  // namespace qbzip
