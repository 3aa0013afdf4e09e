/*
 * Gives the program its arguments, its own folder and its plugins on Windows, turning the system's
 * UTF-16 strings into UTF-8. The memory and signal hooks do nothing here.
 */
#include "platform/Program.h"

// windows.h before the headers that build on it.
#include "platform/win32/Win32.h"
//
#include <shellapi.h>

namespace tunelift::platform {

// The arguments are parsed again from the wide command line so that every name arrives as UTF-8.
// argv is used only when that parse fails.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    arguments.push_back(win32::ToUtf8(wide[i]));
  }
  ::LocalFree(wide);
  return arguments;
}

// A buffer filled completely means the path was cut short, so the size doubles until it fits.
// Example: a 300-character path is cut at 260 and fits in 520. Returns empty on failure or for a
// path with no separator.
std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a larger buffer
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::string() : win32::ToUtf8(path.substr(0, separator));
}

void KeepFreedMemory(int /*blockBytes*/, int /*keepBytes*/) {}

void PadHeapTop(int /*bytes*/) {}

void FailWritesInsteadOfSignals() {}  // writes fail with an error there anyway

// Returns the module, or null with reason set to the path and the system's message, with trailing
// newlines, spaces and full stops removed, or the error number when there is no message.
void* LoadPlugin(const std::string& path, std::string* reason) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    if (reason != nullptr) {
      *reason = "the name is not valid UTF-8";
    }
    return nullptr;
  }
  // The libraries that the plugin needs are looked for in its own folder and the system's, never
  // in the current folder or along PATH.
  const HMODULE plugin = ::LoadLibraryExW(
      wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (plugin == nullptr && reason != nullptr) {
    const DWORD error = ::GetLastError();
    LPWSTR text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : std::wstring();
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
      message.pop_back();
    }
    *reason =
        path + ": " + (message.empty() ? "error " + std::to_string(error) : win32::ToUtf8(message));
  }
  return plugin;
}

// Null when the plugin exports no such symbol.
void* PluginSymbol(void* plugin, const char* symbol) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(plugin), symbol));
}

}  // namespace tunelift::platform
