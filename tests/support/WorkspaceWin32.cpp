// The Windows build's helpers of Workspace.h: a temporary folder, running a program, sparse
// files. Paths of the tests' own files are ASCII here (the ANSI functions take them as they are);
// names in other scripts are what the platform layer's own tests are about.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/Workspace.h"

namespace tunelift::testing {

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        base / ("tunelift-test-" + std::to_string(random() % 1000000000u));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
    }
  }
  if (path_.empty()) {
    ADD_FAILURE() << "no temporary folder could be made";
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only files of a test cannot be removed on Windows until they are writable again.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it must be, with
// the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring Wide(const std::string& text) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

// Reads a pipe to its end on a thread of its own.
std::thread Drain(HANDLE pipe, std::string* sink) {
  return std::thread([pipe, sink] {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      sink->append(buffer, got);
    }
    ::CloseHandle(pipe);
  });
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& environment,
                         const std::function<void(int pid)>& during) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&inRead, &inWrite, &inherit, 0) ||
      !::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return result;
  }
  // The parent's ends stay in the parent.
  ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine;
  for (const std::string& argument : argv) {
    commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
  }
  // The environment block: the current one, then the added entries.
  std::wstring block;
  if (!environment.empty()) {
    wchar_t* current = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      block.append(entry).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(current);
    for (const std::string& entry : environment) {
      block.append(Wide(entry)).push_back(L'\0');
    }
    block.push_back(L'\0');
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const bool started = ::CreateProcessW(
      nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      block.empty() ? nullptr : block.data(), nullptr, &startup, &process);
  ::CloseHandle(inRead);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (!started) {
    ::CloseHandle(inWrite);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  std::thread out = Drain(outRead, &result.out);
  std::thread err = Drain(errRead, &result.err);
  std::thread watcher;
  if (during) {
    watcher = std::thread(during, static_cast<int>(process.dwProcessId));
  }
  DWORD put = 0;
  if (!input.empty()) {
    ::WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &put, nullptr);
  }
  ::CloseHandle(inWrite);
  out.join();
  err.join();
  if (watcher.joinable()) {
    watcher.join();
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.status = static_cast<int>(code);
  return result;
}

bool WriteSparseFile(
    const std::string& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>& pieces) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Holes where the file system keeps them: the sparse attribute on NTFS; a Linux file system under
  // Wine makes them anyway.
  DWORD ignored = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  bool written = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  for (const auto& [offset, bytes] : pieces) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD put = 0;
    written = written && ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
              ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
              put == bytes.size();
  }
  // What the file takes on the disk: holes take nothing.
  FILE_STANDARD_INFO information{};
  constexpr LONGLONG kMostAllocated = LONGLONG{64} << 20;
  const bool sparse =
      ::GetFileInformationByHandleEx(file, FileStandardInfo, &information, sizeof information) &&
      information.AllocationSize.QuadPart < kMostAllocated &&
      information.EndOfFile.QuadPart == static_cast<LONGLONG>(size);
  ::CloseHandle(file);
  if (!written || !sparse) {
    ::DeleteFileA(path.c_str());
    return false;
  }
  return true;
}

}  // namespace tunelift::testing
