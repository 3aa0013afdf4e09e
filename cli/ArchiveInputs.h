// Archive mode's input discovery: from the INPUT operands and the destination folder, the list of
// files to run, each with its own destination folder FOLDER/R/.
//
// - An INPUT that is a folder is searched recursively for regular files whose names end in ".flv"
//   in any case. Symbolic links inside it are not followed, neither to files nor to folders; other
//   entries (FIFOs, sockets, devices) are left out. The destination folder is never walked into,
//   wherever it sits in the tree (an INPUT that is the destination folder itself yields nothing).
// - An INPUT that is not a folder is one file, whatever its name and even when it does not exist:
//   its run then reports that it cannot be opened, with its own status. It may lie inside FOLDER
//   (only folder searches leave FOLDER out); should it also be an output of some run, that run
//   asks before replacing it, as every run does for an existing output.
// - An INPUT that is itself a symbolic link is followed once, as if its target had been named:
//   to a folder, the folder is searched (the links inside it are still not followed); to a file,
//   that file is run. R comes from the name of the link, not of its target.
// - R is the path relative to the INPUT folder the file was found in, or the bare name of an INPUT
//   file, without its extension (the last dot and what follows; a name that starts with its only
//   dot, like ".flv", or that would be left as "." or "..", like "..flv", is kept whole). Its
//   parts are names read from a folder or the last part of an INPUT, never "", "." or "..", so
//   FOLDER/R/ always lies inside FOLDER.
// - Order: the INPUTs in command-line order; the files found in one folder byte by byte by their
//   path relative to it (so the files of a subfolder stay together); the unreadable folders of
//   one INPUT by their path likewise.
// - Refused before anything runs (`usageError`): no INPUT, an empty FOLDER, the INPUT "-"
//   (standard input has no name to make R from), an INPUT whose bare name is empty, "." or "..",
//   an INPUT folder that is FOLDER itself (nothing in it would ever be found), a file whose
//   FOLDER/R/, or a folder on the way to it, would take a name that the program keeps for its
//   own files (see OwnNameOf; the message names the file, what the name is kept for and the file
//   whose folder that is, if any) or would be the file itself (an INPUT without an extension in
//   FOLDER), and two files that map to the same R (the message names both).
// - The list is compact: the paths of a hundred thousand files take a few MiB (one string of
//   all relative paths, and 32 bytes a file).
// - A folder that cannot be read (no permission to list or to search it, a path too long) is one
//   entry in `unreadable`, and the search goes on with the others. What vanishes while the search
//   runs is left out.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tunelift::cli {

struct ArchiveJob {
  std::string input;  // the file's path as found: the INPUT, or the INPUT folder + the separator +
                      // its path relative to it
  std::string relative;     // R: "/"-separated on every system, without the extension
  std::string folder;       // FOLDER/R/, ending with the separator
  std::uint64_t bytes = 0;  // the file's size when it was found; 0 when not a regular file
};

// The files of an archive run, in their order; each ArchiveJob is made when asked for.
class ArchiveJobs {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  ArchiveJob operator[](std::size_t index) const;
  std::uint64_t Bytes(std::size_t index) const { return entries_[index].bytes; }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ArchiveJob;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ArchiveJob;
    Iterator(const ArchiveJobs& jobs, std::size_t index) : jobs_(&jobs), index_(index) {}
    ArchiveJob operator*() const { return (*jobs_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const ArchiveJobs* jobs_;
    std::size_t index_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

 private:
  friend class ArchiveJobsBuilder;
  struct Entry {
    std::uint64_t nameStart;   // in names_: the relative path with its extension
    std::uint32_t nameLength;  //
    std::uint32_t rLength;     // R is the first rLength bytes of the name
    std::uint32_t root;        // the INPUT it was found in
    bool rootIsFile;           // the INPUT itself is the file (its name is the INPUT's bare name)
    std::uint64_t bytes;
  };
  std::string_view Name(const Entry& entry) const {
    return std::string_view(names_).substr(entry.nameStart, entry.nameLength);
  }
  std::string_view R(const Entry& entry) const { return Name(entry).substr(0, entry.rLength); }

  std::vector<std::string> roots_;  // the INPUTs
  std::string destination_;         // FOLDER, ending with the separator
  std::string names_;
  std::vector<Entry> entries_;
};

struct UnreadableFolder {
  std::string path;  // as found: the INPUT, or the INPUT folder + the separator + its relative path
  std::string reason;  // the system's text for the error (strerror)
};

struct ArchiveInputs {
  ArchiveJobs jobs;
  std::vector<UnreadableFolder> unreadable;
  std::string usageError;  // not empty: nothing is to run
};

// Searches the INPUT operands for the files of an archive run into `folder` (the -o operand,
// as given; it need not exist yet).
ArchiveInputs FindArchiveInputs(const std::vector<std::string>& inputs, const std::string& folder);

// The files of INPUT operands that are only to be read (--info): found as above, but with no
// destination folder (none is left out of the search, and two files may share R) and with "-",
// standard input, as one file. Only an empty list is refused.
ArchiveInputs FindInputFiles(const std::vector<std::string>& inputs);

// The name of a file without its extension, as R uses it: "clip.FLV" -> "clip", "a.b.flv" ->
// "a.b", ".flv" -> ".flv", "...flv" -> "...flv", "clip" -> "clip".
std::string WithoutExtension(const std::string& name);

}  // namespace tunelift::cli
