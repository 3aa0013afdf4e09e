#include <windows.h>

#include "platform/win32/Win32.h"
#include "tests/platform/PlatformTestSupport.h"

namespace tunelift::testing {

std::string ThisProgramPath() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return platform::win32::ToUtf8(path);
}

std::string ThisProgramFileName() {
  const std::string path = ThisProgramPath();
  return path.substr(path.find_last_of("\\/") + 1);
}

std::string SystemLibraryPath() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return platform::win32::ToUtf8(std::wstring(folder, length)) + "\\kernel32.dll";
}

const char* SystemLibrarySymbol() {
  return "CreateFileW";
}

void DeliverInterrupt() {
  // Ctrl+C goes to every process of the console. A program started with pipes for its streams may
  // have a console that it cannot send to (Wine): then it gets one of its own. The C runtime's
  // streams keep writing to the pipes they were opened on.
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    ::FreeConsole();
    ::AllocConsole();
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
}

platform::FileHandle IdlePipe() {
  static HANDLE read = INVALID_HANDLE_VALUE;
  static HANDLE write = INVALID_HANDLE_VALUE;
  if (!::CreatePipe(&read, &write, nullptr, 0)) {
    return platform::kInvalidHandle;
  }
  return platform::win32::FileHandleOf(read);
}

}  // namespace tunelift::testing
