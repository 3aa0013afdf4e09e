// The platform layer as the engine and the batch front end use it, on Linux and (under Wine) on
// Windows alike: the traps of a port that merely compiles (text mode, 32-bit offsets, "inode 0",
// names in the ANSI code page) each have a case here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/Paths.h"
#include "platform/BlockFile.h"
#include "platform/Console.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "platform/Interruption.h"
#include "platform/Processors.h"
#include "platform/Program.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

using platform::EntryKind;
using platform::FileHandle;
using platform::FolderEntry;
using platform::kInvalidHandle;
using platform::SystemFiles;

platform::FileSystem& files = SystemFiles();

// Names in several scripts, each as UTF-8 bytes (the way names travel in the program).
const std::vector<std::string> kNames = {
    "latin-\xC3\xB1\x61ndu\xCC\x81-\xC3\x86r\xC3\xB8.flv",  // ñandú (decomposed) Ærø
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.flv",             // 日本語
    "emoji-\xF0\x9F\x8E\xAC\xF0\x9F\x8E\xB5.flv",           // 🎬🎵, beyond the BMP
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",  // Ελληνικά
    "\xD0\xBA\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xD1\x81 "
    "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB5\xD0\xBB\xD0\xB0\xD0\xBC\xD0\xB8.txt",  // Cyrillic,
                                                                                     // spaces
};

FileHandle CreateWith(const std::string& path, const Bytes& bytes) {
  int error = -1;
  const FileHandle handle = files.Create(path, platform::CreateMode::kNew, &error);
  EXPECT_NE(handle, kInvalidHandle) << path << ": errno " << error;
  if (handle != kInvalidHandle) {
    EXPECT_EQ(files.Write(handle, bytes.data(), bytes.size()), bytes.size());
  }
  return handle;
}

void WriteNew(const std::string& path, const Bytes& bytes) {
  const FileHandle handle = CreateWith(path, bytes);
  if (handle != kInvalidHandle) {
    EXPECT_TRUE(files.Close(handle));
  }
}

// Everything a file holds, read through the layer in reads of `step` bytes.
Bytes ReadAll(const std::string& path, std::size_t step = 4096) {
  int error = -1;
  const FileHandle handle = files.OpenForReading(path, &error);
  EXPECT_NE(handle, kInvalidHandle) << path << ": errno " << error;
  Bytes all;
  if (handle == kInvalidHandle) {
    return all;
  }
  Bytes block(step);
  for (;;) {
    const std::int64_t got = files.Read(handle, block.data(), block.size());
    if (got <= 0) {
      EXPECT_EQ(got, 0);
      break;
    }
    all.insert(all.end(), block.begin(), block.begin() + got);
  }
  files.Close(handle);
  return all;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<FolderEntry> entries;
  EXPECT_EQ(platform::ListFolder(folder, &entries), 0) << folder;
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) {
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes that text mode would change: ^Z (the old end of a text file), CR, LF, CR LF, and NUL.
TEST(PlatformFiles, BytesGoThroughAsTheyAre) {
  TempDir dir;
  const Bytes bytes = {0x1A, '\r', '\n', 'a', '\n', '\r', 0x00, 0x1A, 0x1A, '\n', '\r', 0xFF, 0x1A};
  WriteNew(dir / "bytes.bin", bytes);
  EXPECT_EQ(ReadAll(dir / "bytes.bin"), bytes);
  EXPECT_EQ(ReadAll(dir / "bytes.bin", 1), bytes);
  EXPECT_EQ(ReadFileBytes(dir / "bytes.bin"), bytes);  // as another program sees it

  // The same through the block-buffered files that the writers use, with a patch in place.
  platform::OutputFile out;
  ASSERT_TRUE(out.Create(files, dir / "block.bin", platform::CreateMode::kNew));
  ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(out.Seek(1));
  const Bytes patch = {'\n', '\r'};
  ASSERT_TRUE(out.Write(patch.data(), patch.size()));
  ASSERT_TRUE(out.Close());
  Bytes patched = bytes;
  patched[1] = '\n';
  patched[2] = '\r';
  EXPECT_EQ(ReadAll(dir / "block.bin"), patched);
}

// Offsets and sizes past 4 GiB: a sparse file, read through the layer at its far end, and a file
// written there.
TEST(PlatformFiles, OffsetsPastFourGibibytes) {
  TempDir dir;
  constexpr std::int64_t kFar = (std::int64_t{4} << 30) + 12345;  // past every 32-bit offset
  const Bytes tail = {0x1A, 'e', 'n', 'd', '\r', '\n'};
  const std::string sparse = dir / "sparse.bin";
  if (!WriteSparseFile(sparse, kFar + tail.size(),
                       {{0, {'F', 'L', 'V'}}, {static_cast<std::uint64_t>(kFar), tail}})) {
    GTEST_SKIP() << "the file system here cannot hold a sparse file past 4 GiB";
  }
  const FileHandle in = files.OpenForReading(sparse);
  ASSERT_NE(in, kInvalidHandle);
  EXPECT_EQ(files.Size(in), kFar + static_cast<std::int64_t>(tail.size()));
  ASSERT_TRUE(files.Seek(in, kFar));
  Bytes got(16);
  EXPECT_EQ(files.Read(in, got.data(), got.size()), static_cast<std::int64_t>(tail.size()));
  got.resize(tail.size());
  EXPECT_EQ(got, tail);
  ASSERT_TRUE(files.Seek(in, kFar - 2));
  got.assign(3, 0xEE);
  EXPECT_EQ(files.Read(in, got.data(), got.size()), 3);
  EXPECT_EQ(got, (Bytes{0, 0, 0x1A}));
  EXPECT_FALSE(files.Seek(in, -1));
  files.Close(in);

  // Written at such an offset through the layer (the gap stays a hole where the file system
  // makes one: here the file systems of Linux, also under Wine).
  const std::string written = dir / "written.bin";
  const FileHandle out = files.Create(written, platform::CreateMode::kNew, nullptr);
  ASSERT_NE(out, kInvalidHandle);
  ASSERT_TRUE(files.Seek(out, kFar));
  EXPECT_EQ(files.Write(out, tail.data(), tail.size()), tail.size());
  EXPECT_EQ(files.Size(out), kFar + static_cast<std::int64_t>(tail.size()));
  EXPECT_TRUE(files.Close(out));
}

// Which names lead to one file: the engine refuses to truncate its input by this, so "every
// file is every other" (inode 0) would let the input be taken for an output, and "no file is
// itself" would let an output truncate the input.
TEST(PlatformFiles, TwoNamesOfOneFileAreOneFileAndOthersAreNot) {
  TempDir dir;
  const std::string a = dir / "a.flv";
  const std::string b = dir / "b.flv";
  WriteNew(a, {1, 2, 3});
  WriteNew(b, {1, 2, 3});
  std::error_code error;
  std::filesystem::create_hard_link(a, dir / "link.flv", error);
  ASSERT_FALSE(error) << error.message();

  const FileHandle handle = files.OpenForReading(a);
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_TRUE(files.IsSameFile(a, handle));
  EXPECT_TRUE(files.IsSameFile(dir / "link.flv", handle));
  EXPECT_TRUE(files.IsSameFile(dir.path() + "/./a.flv", handle));
  EXPECT_TRUE(files.IsSameFile(
      dir.path() + "/../" + std::filesystem::path(dir.path()).filename().string() + "/a.flv",
      handle));
#ifdef _WIN32
  EXPECT_TRUE(files.IsSameFile(dir.path() + "\\A.FLV", handle));  // names ignore case there
#endif
  EXPECT_FALSE(files.IsSameFile(b, handle));
  EXPECT_FALSE(files.IsSameFile(dir / "none.flv", handle));

  platform::FileIdentity ofA, ofLink, ofB, ofHandle, ofFolder;
  ASSERT_EQ(platform::IdentityOf(a, &ofA), 0);
  ASSERT_EQ(platform::IdentityOf(dir / "link.flv", &ofLink), 0);
  ASSERT_EQ(platform::IdentityOf(b, &ofB), 0);
  ASSERT_EQ(platform::IdentityOf(handle, &ofHandle), 0);
  ASSERT_EQ(platform::IdentityOf(dir.path(), &ofFolder), 0);
  EXPECT_EQ(ofA, ofLink);
  EXPECT_EQ(ofA, ofHandle);
  EXPECT_NE(ofA, ofB);
  EXPECT_NE(ofA, ofFolder);
  EXPECT_TRUE(ofA.fileLow != 0 || ofA.fileHigh != 0);
  EXPECT_EQ(platform::IdentityOf(dir / "none.flv", &ofB), ENOENT);
  EXPECT_NE(platform::FileIdentity{}, platform::FileIdentity{});  // unknown is no file
  files.Close(handle);
}

// What archive mode keeps of a file to know it again: kind, size, time and identity, the same by
// name and by handle.
TEST(PlatformFiles, StatusByNameAndByHandle) {
  TempDir dir;
  const std::string path = dir / "a.flv";
  const auto before = std::chrono::system_clock::now() - std::chrono::minutes(5);
  WriteNew(path, Counting(5000, 1));
  const auto after = std::chrono::system_clock::now() + std::chrono::minutes(5);
  const auto ns = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  };

  platform::FileStatus byName, byHandle, folder, none;
  ASSERT_EQ(platform::StatusOf(path, true, &byName), 0);
  EXPECT_EQ(byName.kind, EntryKind::kRegular);
  EXPECT_EQ(byName.size, 5000u);
  EXPECT_GT(byName.modifiedNs, ns(before));
  EXPECT_LT(byName.modifiedNs, ns(after));
  const FileHandle handle = files.OpenForReading(path);
  ASSERT_NE(handle, kInvalidHandle);
  ASSERT_EQ(platform::StatusOf(handle, &byHandle), 0);
  files.Close(handle);
  EXPECT_EQ(byHandle.kind, byName.kind);
  EXPECT_EQ(byHandle.size, byName.size);
  EXPECT_EQ(byHandle.modifiedNs, byName.modifiedNs);
  EXPECT_EQ(byHandle.identity, byName.identity);

  ASSERT_EQ(platform::StatusOf(dir.path(), false, &folder), 0);
  EXPECT_EQ(folder.kind, EntryKind::kFolder);
  EXPECT_EQ(folder.size, 0u);
  EXPECT_NE(folder.identity, byName.identity);
  EXPECT_EQ(platform::StatusOf(dir / "none", true, &none), ENOENT);

  std::error_code error;
  std::filesystem::create_symlink(path, dir / "link", error);
  if (!error) {  // Windows lets only some users make symbolic links
    platform::FileStatus link, target;
    ASSERT_EQ(platform::StatusOf(dir / "link", false, &link), 0);
    ASSERT_EQ(platform::StatusOf(dir / "link", true, &target), 0);
    EXPECT_EQ(link.kind, EntryKind::kLink);
    EXPECT_EQ(target.kind, EntryKind::kRegular);
    EXPECT_EQ(target.identity, byName.identity);
    EXPECT_NE(link.identity, byName.identity);
  }
}

// Names in several scripts through every call that takes or gives one.
TEST(PlatformFiles, NamesInSeveralScriptsRoundTrip) {
  TempDir dir;
  const std::string folderName = "\xE7\x9B\xAE\xE5\xBD\x95 \xF0\x9F\x93\x81";  // 目录 📁
  const std::string folder = dir / folderName;
  ASSERT_EQ(platform::MakeFolder(folder), 0);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{folderName});
  EXPECT_EQ(platform::KindAt(folder), EntryKind::kFolder);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    const std::string path = folder + "/" + kNames[i];
    WriteNew(path, Counting(100 + i, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(files.Kind(path), platform::PathKind::kRegular);
    EXPECT_EQ(platform::KindAt(path), EntryKind::kRegular);
    EXPECT_EQ(ReadAll(path), Counting(100 + i, static_cast<std::uint8_t>(i)));
    expected.push_back(kNames[i]);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folder), expected);

  // Each renamed to the next one's name with a new ending, then listed and read again.
  std::vector<std::string> renamed;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const std::string to = kNames[(i + 1) % kNames.size()] + ".\xE2\x9C\x93";  // ✓
    int error = -1;
    EXPECT_TRUE(files.Rename(folder + "/" + kNames[i], folder + "/" + to, false, &error))
        << kNames[i] << ": errno " << error;
    EXPECT_EQ(ReadAll(folder + "/" + to), Counting(100 + i, static_cast<std::uint8_t>(i)));
    renamed.push_back(to);
  }
  std::sort(renamed.begin(), renamed.end());
  EXPECT_EQ(Names(folder), renamed);

  // A name that is not valid UTF-8 cannot be a Windows name; on Linux it is bytes like any other.
  const std::string invalid = folder + "/bad-\xFF\xFE.bin";
  int error = 0;
  const FileHandle handle = files.Create(invalid, platform::CreateMode::kNew, &error);
#ifdef _WIN32
  EXPECT_EQ(handle, kInvalidHandle);
  EXPECT_EQ(error, EILSEQ);
#else
  EXPECT_NE(handle, kInvalidHandle);
  files.Close(handle);
  files.Remove(invalid);
#endif

  EXPECT_EQ(platform::RemoveFolder(folder), ENOTEMPTY);
  for (const std::string& name : renamed) {
    EXPECT_TRUE(files.Remove(folder + "/" + name)) << name;
  }
  EXPECT_EQ(platform::RemoveFolder(folder), 0);
  EXPECT_EQ(platform::KindAt(folder), EntryKind::kNone);
}

TEST(PlatformFiles, CreateRenameAndRemoveKeepTheirRules) {
  TempDir dir;
  const std::string a = dir / "a";
  const std::string b = dir / "b";
  WriteNew(a, {'a', 'a'});
  WriteNew(b, {'b'});
  int error = 0;
  EXPECT_EQ(files.Create(a, platform::CreateMode::kNew, &error), kInvalidHandle);
  EXPECT_EQ(error, EEXIST);

  // A rename that may not replace leaves both files; one that may, replaces.
  EXPECT_FALSE(files.Rename(a, b, false, &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(ReadAll(b), (Bytes{'b'}));
  EXPECT_TRUE(files.Rename(a, b, true, &error)) << error;
  EXPECT_EQ(ReadAll(b), (Bytes{'a', 'a'}));
  EXPECT_EQ(files.Kind(a), platform::PathKind::kNone);

  // Created anew over an existing file: empty.
  const FileHandle again = files.Create(b, platform::CreateMode::kAlways, &error);
  ASSERT_NE(again, kInvalidHandle);
  EXPECT_EQ(files.Size(again), 0);
  files.Close(again);
  EXPECT_TRUE(ReadAll(b).empty());

  // A folder is not a file to read or to create.
  ASSERT_EQ(platform::MakeFolder(dir / "sub"), 0);
  EXPECT_EQ(platform::MakeFolder(dir / "sub"), EEXIST);
  EXPECT_EQ(platform::MakeFolder(dir / "none/sub"), ENOENT);
  EXPECT_EQ(files.Kind(dir / "sub"), platform::PathKind::kOther);
  EXPECT_EQ(files.OpenForReading(dir / "sub", &error), kInvalidHandle);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(files.Create(dir / "sub", platform::CreateMode::kAlways, &error), kInvalidHandle);
  EXPECT_NE(error, 0);
  EXPECT_EQ(files.OpenForReading(dir / "none", &error), kInvalidHandle);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(files.Remove(dir / "none"));
}

TEST(PlatformFiles, TemporaryAndUniqueFiles) {
  TempDir dir;
  int error = -1;
  const FileHandle temporary = files.CreateTemporary(dir.path(), &error);
  ASSERT_NE(temporary, kInvalidHandle) << error;
  const Bytes bytes = {0x1A, '\n', '\r'};
  EXPECT_EQ(files.Write(temporary, bytes.data(), bytes.size()), bytes.size());
  ASSERT_TRUE(files.Seek(temporary, 0));
  Bytes back(3);
  EXPECT_EQ(files.Read(temporary, back.data(), back.size()), 3);
  EXPECT_EQ(back, bytes);
  EXPECT_TRUE(files.Close(temporary));
  EXPECT_TRUE(Names(dir.path()).empty());  // gone with its handle

  std::string first, second;
  const FileHandle one = files.CreateUnique(dir / "part-XXXXXX", &first, &error);
  const FileHandle two = files.CreateUnique(dir / "part-XXXXXX", &second, &error);
  ASSERT_NE(one, kInvalidHandle);
  ASSERT_NE(two, kInvalidHandle);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, first.size() - 6), dir / "part-");
  EXPECT_EQ(files.Kind(first), platform::PathKind::kRegular);
  files.Close(one);
  files.Close(two);
}

// What makes outputs durable says so when it did.
TEST(PlatformDurability, SyncsSucceedOnWrittenFiles) {
  TempDir dir;
  const FileHandle handle = CreateWith(dir / "out.bin", Counting(100000, 3));
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_EQ(platform::SyncFile(handle), 0);
  EXPECT_TRUE(files.Close(handle));
  EXPECT_EQ(platform::SyncFolder(dir.path()), 0);
#ifdef _WIN32
  EXPECT_EQ(platform::SyncFileSystem(dir.path()), ENOTSUP);  // needs an administrator there
#else
  EXPECT_EQ(platform::SyncFileSystem(dir.path()), 0);
#endif
  EXPECT_NE(platform::SyncFolder(dir / "none"), 0);

  // By name, and the file system of a folder held open since before the writes.
  EXPECT_EQ(platform::SyncFileAt(dir / "out.bin"), 0);
  EXPECT_EQ(platform::SyncFileAt(dir / "none"), ENOENT);
  int error = -1;
  const FileHandle folder = platform::OpenFolder(dir.path(), &error);
  ASSERT_NE(folder, kInvalidHandle) << error;
  platform::FileStatus status;
  ASSERT_EQ(platform::StatusOf(folder, &status), 0);
  EXPECT_EQ(status.kind, EntryKind::kFolder);
#ifdef _WIN32
  EXPECT_EQ(platform::SyncFileSystem(folder), ENOTSUP);
#else
  EXPECT_EQ(platform::SyncFileSystem(folder), 0);
#endif
  EXPECT_TRUE(files.Close(folder));
  EXPECT_EQ(platform::OpenFolder(dir / "none", &error), kInvalidHandle);
  EXPECT_EQ(error, ENOENT);
}

// A new file to read back what was written (the AVI index's file), never one that stands there.
TEST(PlatformFiles, NewFilesForReadingAndWriting) {
  TempDir dir;
  const std::string path = dir / kNames[1];
  int error = -1;
  const FileHandle handle = platform::CreateNewFile(path, &error);
  ASSERT_NE(handle, kInvalidHandle) << error;
  const Bytes bytes = Counting(70000, 9);
  EXPECT_EQ(files.Write(handle, bytes.data(), bytes.size()), bytes.size());
  ASSERT_TRUE(files.Seek(handle, 1000));
  Bytes back(500);
  EXPECT_EQ(files.Read(handle, back.data(), back.size()), 500);
  EXPECT_EQ(back, Bytes(bytes.begin() + 1000, bytes.begin() + 1500));
  EXPECT_TRUE(files.Close(handle));
  EXPECT_EQ(platform::CreateNewFile(path, &error), kInvalidHandle);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(platform::CreateNewFile(dir / "none/new", &error), kInvalidHandle);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ReadAll(path), bytes);
}

// A relative path against the current folder, with the platform's separators; an absolute one
// as it is.
TEST(PlatformFiles, AbsolutePaths) {
  const std::string current = std::filesystem::current_path().string();
  const std::string absolute = platform::AbsolutePath("clip.flv");
  EXPECT_EQ(GetFolderOfPath(absolute), WithTrailingSeparator(current)) << absolute;
  EXPECT_EQ(absolute.substr(absolute.size() - 8), "clip.flv");
  EXPECT_EQ(platform::AbsolutePath(absolute), absolute);
  EXPECT_EQ(platform::AbsolutePath(kNames[2]).substr(GetFolderOfPath(absolute).size()), kNames[2]);
}

// Paths that the program joins: the platform's separator, and on Windows '/' as well.
TEST(PlatformFiles, FoldersOfPaths) {
  EXPECT_EQ(GetFolderOfPath("a/b/clip.flv"), "a/b/");
  EXPECT_EQ(GetFolderOfPath("clip.flv"), "");
  EXPECT_EQ(WithTrailingSeparator("out"), std::string("out") + kPathSeparator);
  EXPECT_EQ(WithTrailingSeparator("out/"), "out/");
#ifdef _WIN32
  EXPECT_EQ(kPathSeparator, '\\');
  EXPECT_EQ(GetFolderOfPath("C:\\a/b\\clip.flv"), "C:\\a/b\\");
  EXPECT_EQ(WithTrailingSeparator("out\\"), "out\\");
#else
  EXPECT_EQ(GetFolderOfPath("a\\b.flv"), "");  // a name on Linux
#endif
}

// The archive lock: one holder at a time, also within one process; free again when let go.
TEST(PlatformLock, OneHolderAtATime) {
  TempDir dir;
  const std::string path = dir / ".lock";
  {
    const platform::FileLock first(path);
    ASSERT_EQ(first.state(), platform::FileLock::State::kHeld) << first.error();
    const platform::FileLock second(path);
    EXPECT_EQ(second.state(), platform::FileLock::State::kBusy);
  }
  const platform::FileLock third(path);
  EXPECT_EQ(third.state(), platform::FileLock::State::kHeld);
  const platform::FileLock inNoFolder(dir / "none/.lock");
  EXPECT_EQ(inNoFolder.state(), platform::FileLock::State::kFailed);
  EXPECT_EQ(inNoFolder.error(), ENOENT);
}

TEST(PlatformFolders, ListingsTellKinds) {
  TempDir dir;
  ASSERT_EQ(platform::MakeFolder(dir / "sub"), 0);
  WriteNew(dir / "file", {1});
  std::error_code error;
  std::filesystem::create_symlink(dir / "file", dir / "link", error);
  const bool links = !error;  // Windows lets only some users make symbolic links
  std::vector<FolderEntry> entries;
  ASSERT_EQ(platform::ListFolder(dir.path(), &entries), 0);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), links ? 3u : 2u);
  EXPECT_EQ(entries[0].name, "file");
  EXPECT_EQ(entries[0].kind, EntryKind::kRegular);
  if (links) {
    EXPECT_EQ(entries[1].name, "link");
    EXPECT_EQ(entries[1].kind, EntryKind::kLink);
    EXPECT_EQ(platform::KindAt(dir / "link"), EntryKind::kLink);
    EXPECT_EQ(files.Kind(dir / "link"), platform::PathKind::kRegular);  // followed
  }
  EXPECT_EQ(entries.back().name, "sub");
  EXPECT_EQ(entries.back().kind, EntryKind::kFolder);
  EXPECT_EQ(platform::ListFolder(dir / "none", &entries), ENOENT);
  ASSERT_EQ(platform::ListFolder(dir / "sub", &entries), 0);
  EXPECT_TRUE(entries.empty());
}

TEST(PlatformProgram, ProcessorsArgumentsAndFolder) {
  EXPECT_GE(platform::UsableProcessors(), 1u);
  char name[] = "program";
  char argument[] = "--flag";
  char* argv[] = {name, argument, nullptr};
  const std::vector<std::string> arguments = platform::ProgramArguments(2, argv);
  ASSERT_FALSE(arguments.empty());
#ifndef _WIN32
  EXPECT_EQ(arguments, (std::vector<std::string>{"program", "--flag"}));
#endif
  const std::string folder = platform::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(files.Kind(folder + "/" + ThisProgramFileName()), platform::PathKind::kRegular);
}

TEST(PlatformProgram, PluginsLoadOrSayWhy) {
  TempDir dir;
  std::string reason;
  EXPECT_EQ(platform::LoadPlugin(dir / (std::string("none") + platform::kPluginSuffix), &reason),
            nullptr);
  EXPECT_FALSE(reason.empty());
  WriteNew(dir / (std::string("broken") + platform::kPluginSuffix), {'n', 'o', 't'});
  reason.clear();
  EXPECT_EQ(platform::LoadPlugin(dir / (std::string("broken") + platform::kPluginSuffix), &reason),
            nullptr);
  EXPECT_FALSE(reason.empty());
  // A library that every system has, and a function in it.
  void* system = platform::LoadPlugin(SystemLibraryPath(), &reason);
  ASSERT_NE(system, nullptr) << reason;
  EXPECT_NE(platform::PluginSymbol(system, SystemLibrarySymbol()), nullptr);
  EXPECT_EQ(platform::PluginSymbol(system, "tunelift_no_such_symbol"), nullptr);
}

// Under CTest the streams are pipes or files, never a terminal.
TEST(PlatformConsole, PipesAreNoTerminal) {
  EXPECT_FALSE(platform::IsTerminal(platform::StandardStream::kOutput));
  EXPECT_EQ(platform::TerminalColumns(platform::StandardStream::kOutput), 0u);
  const platform::ConsoleSession console;
  EXPECT_FALSE(console.Escapes(platform::StandardStream::kOutput));
}

// What a child program of this test (started with the arguments below) writes and how it ends:
// its arguments in several scripts, the bytes it writes to standard output, its status after an
// interruption.
TEST(PlatformChild, ArgumentsArriveInUtf8) {
  std::vector<std::string> argv = {ThisProgramPath(), "--child=arguments"};
  argv.insert(argv.end(), kNames.begin(), kNames.end());
  const ProcessResult result = RunProcess(argv);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string expected;
  for (const std::string& name : kNames) {
    expected += name + "\n";
  }
  EXPECT_EQ(result.out, expected);
}

TEST(PlatformChild, StandardStreamsAreBinary) {
  const std::string input = std::string(
      "in\x1A"
      "after\r\nend\n",
      14);
  const ProcessResult result = RunProcess({ThisProgramPath(), "--child=echo"}, input);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "a\nb\r\n\x1A"
            "c\n" +
                input);
  EXPECT_EQ(result.err, "e\n");
}

// The interruption flag, set as the system delivers Ctrl+C (SIGINT on Linux); a second one ends
// the program at once with the status of that signal.
TEST(PlatformInterruption, InterruptSetsTheFlagAndASecondEndsTheProgram) {
  const ProcessResult once = RunProcess({ThisProgramPath(), "--child=interrupt-once"});
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(once.out, "flag 2\nread interrupted\n");
  const ProcessResult twice = RunProcess({ThisProgramPath(), "--child=interrupt-twice"});
  EXPECT_EQ(twice.status, 130) << twice.err;
  EXPECT_EQ(twice.out, "flag 2\n");
}

}  // namespace
}  // namespace tunelift::testing
