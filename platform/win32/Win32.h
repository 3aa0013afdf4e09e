// What the Win32 layer's files share: names as UTF-8 and UTF-16 (converted here and nowhere else),
// the system's error codes as errno values, kernel handles as FileHandle values, the identity of
// an open file, and waits that an interruption cancels.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Folders.h"

namespace tunelift::platform::win32 {

// UTF-8 to UTF-16; false for text that is not valid UTF-8 or holds a NUL character.
bool ToWide(std::string_view text, std::wstring* wide);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view wide);
// A path for the wide functions: UTF-16, and a full path in the \\?\ form where it is too long for
// the plain one (past MAX_PATH). False for a path that is not valid UTF-8.
bool WidePath(const std::string& path, std::wstring* wide);

// The errno value that says what the system's error code says (EIO for those without one).
int ErrnoOf(DWORD error);

// A kernel handle's significant bits are its low 32, so a FileHandle holds it whole (and
// INVALID_HANDLE_VALUE is kInvalidHandle).
inline HANDLE HandleOf(FileHandle handle) {
  return LongToHandle(handle);
}
inline FileHandle FileHandleOf(HANDLE handle) {
  return static_cast<FileHandle>(HandleToLong(handle));
}

// The volume serial number and file id of an open file or folder; EINVAL when the file system
// gives no id (all zeros: such a file system would make every file look like every other).
int IdentityOfHandle(HANDLE handle, FileIdentity* identity);
// Opens what stands at `path` for reading its attributes only (folders too); `followLinks` false
// opens a link itself. INVALID_HANDLE_VALUE with the errno value in *error on failure.
HANDLE OpenForAttributes(const std::string& path, bool followLinks, int* error);

// A thread about to wait in a read that only data or an interruption ends (a pipe, a console)
// registers for the time of the wait: the interruption cancels its read (CancelSynchronousIo).
// Begin returns false, registering nothing, when the interruption has come already.
bool BeginInterruptibleWait();
void EndInterruptibleWait();

}  // namespace tunelift::platform::win32
