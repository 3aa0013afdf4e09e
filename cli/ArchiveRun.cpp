#include "cli/ArchiveRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "cli/ArchiveFolders.h"
#include "cli/ArchiveInputs.h"
#include "cli/CodecPlugins.h"
#include "cli/ConsoleView.h"
#include "cli/ExitStatus.h"
#include "cli/JobFiles.h"
#include "cli/JobProgress.h"
#include "cli/Json.h"
#include "cli/Manifest.h"
#include "cli/Notes.h"
#include "cli/RunReport.h"
#include "cli/TerminalText.h"
#include "cli/TimingNotes.h"
#include "core/MessageCatalogue.h"
#include "core/Paths.h"
#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/Console.h"
#include "platform/Folders.h"
#include "platform/Interruption.h"
#include "platform/Processors.h"
#include "platform/Program.h"
#include "writers/OutputTable.h"

namespace tunelift::cli {
namespace {

using Json = nlohmann::ordered_json;
// A file system that holds outputs: the volume of a folder on it (FileIdentity::volume).
using Device = std::uint64_t;

// JSON lines of later files that may wait for the line of an earlier one; beyond that, no new
// file starts until the earlier one is done.
constexpr std::size_t kLinesAhead = 1024;
// Every job allocates its blocks and frees them at its end. Without room to spare at the top of
// a job thread's heap, the heap gave that memory back after each file and took it again for the
// next (an mprotect() and page faults per file of a tree of small files); with it, up to this
// much that a job used and freed stays for the next file.
constexpr int kHeapTopPad = 4 << 20;
// Finished files whose outputs take their names together, after one sync of their bytes.
constexpr std::size_t kBatchFiles = 512;
constexpr std::chrono::milliseconds kBatchAge{250};
// Finished files that may wait for their batch; beyond that, the jobs wait for the batch.
constexpr std::size_t kMostWaiting = 2 * kBatchFiles;

std::string NameOf(const std::string& path) {
  return path.substr(path.find_last_of(kPathSeparators) + 1);
}

bool IsInterruption(int status) {
  return status > kSignalBase;
}

// The JSON lines of the files, written in the order of the files; at most kLinesAhead of them
// wait for an earlier one.
class OrderedLines {
 public:
  explicit OrderedLines(std::function<bool(const std::string&)> write)
      : write_(std::move(write)), ring_(kLinesAhead) {}

  // Keeps the line of file `index` (which is less than Written() + kLinesAhead) and writes every
  // line that is next in order.
  void Put(std::size_t index, std::string line) {
    {
      const std::lock_guard lock(mutex_);
      ring_[index % kLinesAhead] = std::move(line);
      for (std::optional<std::string>* next; (next = &ring_[next_ % kLinesAhead])->has_value();
           ++next_) {
        written_ = write_(**next) && written_;
        next->reset();
      }
    }
    turn_.notify_all();
  }

  // Waits until a file of index `index` may start: its line will have room. `hurry` runs while
  // it waits (the earlier lines may wait for their batch).
  void WaitForRoom(const std::atomic<std::size_t>& index, const std::function<void()>& hurry) {
    std::unique_lock lock(mutex_);
    while (index.load() >= next_ + kLinesAhead && platform::InterruptSignal().load() == 0) {
      lock.unlock();
      hurry();
      lock.lock();
      turn_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  bool AllWritten() const {
    const std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::function<bool(const std::string&)> write_;
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<std::optional<std::string>> ring_;
  std::size_t next_ = 0;
  bool written_ = true;
};

// A file's display (without the keys of archive mode), with its outputs after it. A manifest
// keeps the display alone, so that it does not name the folder it lies in.
nlohmann::ordered_json DisplayWithOutputs(nlohmann::ordered_json display,
                                          const std::vector<std::string>& outputs) {
  display["outputs"] = OutputsJson(outputs);
  return display;
}

// A file whose run is over. Its outputs wait for their names, its manifest for the names to be
// durable, and its JSON line for the manifest to be durable.
struct FinishedFile {
  std::size_t index = 0;
  std::string input;
  std::string folder;
  std::size_t madeFolders = 0;   // folders of the path made for it, the innermost ones
  std::optional<Device> device;  // of its folder
  int eachSyncError = 0;         // where its device cannot be synced at once: its own files'

  std::unique_ptr<ConsoleView> view;
  std::vector<PendingRename> renames;
  int status = kDone;
  bool keptUnverified = false;  // existing outputs were kept that nothing proves whole
  // The manifest to write once the outputs' names are durable. Its outputs are those that it
  // proves besides this run's own (outputs proven before and kept, those of other sections);
  // this run's outputs join it when it is written.
  std::optional<Manifest> manifest;
  // Not empty: the staging folder that holds the outputs (and the manifest, when
  // `manifestInStaging`), to take the name of `folder`.
  std::string staging;
  bool manifestInStaging = false;
  // The outputs that the run made and finished without a failure; those that could not take
  // their names, or lost them again, are taken out.
  std::vector<std::string> written;
  // The outputs of this run that took their names (a sync that fails takes them away again).
  std::vector<PendingRename> named;
  bool manifestWritten = false;  // it stands in `folder`
  bool manifestWaits = false;    // written since the last sync, which did not make it durable
  bool manifestRetried = false;  // written once more, without this run's outputs

  // Whether anything of the file waits for a sync: outputs, names, a manifest.
  bool WaitsForSync() const {
    return !renames.empty() || !staging.empty() || manifest || !named.empty() || manifestWritten;
  }
  nlohmann::ordered_json Json() const { return DisplayWithOutputs(view->Json(), written); }
};

// The manifest of `file` as it is to be written: what it proves besides this run's outputs, the
// outputs of this run in `outputs` under their names, the run's status and JSON. Nothing when it
// would prove nothing of a run that was not complete.
std::optional<Manifest> ManifestToWrite(const FinishedFile& file,
                                        const std::vector<PendingRename>& outputs) {
  Manifest manifest = *file.manifest;
  for (const PendingRename& output : outputs) {
    manifest.outputs.push_back({NameOf(output.to), output.size, manifest.options.allCodecs});
  }
  if (manifest.outputs.empty() && !manifest.complete) {
    return std::nullopt;
  }
  manifest.status = file.status;
  manifest.json = file.view->Json();
  return manifest;
}

// The file systems that hold the outputs, each with a folder open on it for syncfs (opened before
// the first output written there, so that a write-back error since then is reported). Where a
// file system cannot be synced at once (Windows), Sync says ENOTSUP and each file is synced by
// itself (see Committer::SyncEach).
class Devices {
 public:
  ~Devices() {
    for (const auto& [device, handle] : handles_) {
      platform::SystemFiles().Close(handle);
    }
  }
  // The device of `folder`, opening it for syncfs when it is the first on its device.
  std::optional<Device> Of(const std::string& folder) {
    const platform::FileHandle handle = platform::OpenFolder(folder, nullptr);
    platform::FileStatus status;
    if (handle == platform::kInvalidHandle || platform::StatusOf(handle, &status) != 0) {
      if (handle != platform::kInvalidHandle) {
        platform::SystemFiles().Close(handle);
      }
      return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    if (!handles_.emplace(status.identity.volume, handle).second) {
      platform::SystemFiles().Close(handle);
    }
    return status.identity.volume;
  }
  // Makes everything written to `device` so far durable; the errno value on failure (ENOTSUP
  // where only each file can be made durable).
  int Sync(Device device) {
    platform::FileHandle handle;
    {
      const std::lock_guard lock(mutex_);
      const auto found = handles_.find(device);
      if (found == handles_.end()) {
        return EBADF;
      }
      handle = found->second;
    }
    return platform::SyncFileSystem(handle);
  }

 private:
  std::mutex mutex_;
  std::map<Device, platform::FileHandle> handles_;
};

// The device of a job's folder. A folder that a job has just made lies on the device of the one
// above it, which the next jobs share; so the last one is kept.
class FolderDevice {
 public:
  explicit FolderDevice(Devices& devices) : devices_(devices) {}
  std::optional<Device> Of(const std::string& folder, bool madeNow) {
    std::string key = folder;
    if (madeNow) {
      key.pop_back();  // the separator
      key = key.substr(0, key.find_last_of(kPathSeparators) + 1);
    }
    if (key != last_ || !device_) {
      last_ = key;
      device_ = devices_.Of(key.empty() ? std::string(".") : key);
    }
    return device_;
  }

 private:
  Devices& devices_;
  std::string last_;
  std::optional<Device> device_;
};

// Makes the finished files durable in batches, in three steps that each end with a syncfs:
// - the outputs' bytes: then the outputs take their names (a staging folder takes the name of
//   its folder, with the manifest that it holds);
// - the names: then the manifests of folders that were there are written (a manifest never
//   proves an output whose bytes or name are not durable yet: a staging folder's proves nothing
//   before it takes its name, which it takes with the outputs, after the sync of their bytes and
//   its own);
// - the manifests: then the JSON lines go out and the statuses count.
// Each syncfs does a step for three batches at once: the bytes of one, the names of the one
// before, the manifests of the one before that. So a steady run pays one syncfs per batch, and
// the last batch two more. A sync that fails takes back what it was to make durable: the outputs
// of its files get no name or lose it again, each with the message of a write failure (status
// 3), and no manifest proves them, so the next run makes them again.
class Committer {
 public:
  Committer(platform::FileSystem& files, Devices& devices, const Options& options,
            OrderedLines& lines)
      : files_(files), devices_(devices), options_(options), lines_(lines) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~Committer() { Finish(); }

  // Hands a finished file over; waits while too many wait for their batch already.
  void Add(FinishedFile file) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
    if (waiting_.empty()) {
      oldest_ = std::chrono::steady_clock::now();
    }
    waiting_.push_back(std::move(file));
    if (waiting_.size() >= kBatchFiles) {
      wake_.notify_one();
    }
  }
  // Takes the next steps without waiting for the batch to fill.
  void Hurry() {
    {
      const std::lock_guard lock(mutex_);
      hurry_ = true;
    }
    wake_.notify_one();
  }
  // Takes every step for everything that waits, and ends the thread.
  void Finish() {
    {
      const std::lock_guard lock(mutex_);
      if (finishing_) {
        return;
      }
      finishing_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  int Status() const {
    const std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  using Synced = std::map<Device, int>;  // the errno value of each device's syncfs (0: synced)

  bool Moving() const { return !named_.empty() || !recorded_.empty(); }
  // Whether the files that wait, or those that are part way, are due for the next step.
  bool Due() const {
    const auto now = std::chrono::steady_clock::now();
    return ((finishing_ || hurry_) && (!waiting_.empty() || Moving())) ||
           waiting_.size() >= kBatchFiles || (!waiting_.empty() && now - oldest_ >= kBatchAge) ||
           (Moving() && now - movedAt_ >= kBatchAge);
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, kBatchAge, [this] { return finishing_ || hurry_ || Due(); });
      if (waiting_.empty() && !Moving()) {
        hurry_ = false;
        if (finishing_) {
          return;
        }
        continue;
      }
      if (!Due()) {
        continue;
      }
      hurry_ = false;
      std::vector<FinishedFile> batch(std::make_move_iterator(waiting_.begin()),
                                      std::make_move_iterator(waiting_.end()));
      waiting_.clear();
      room_.notify_all();
      std::vector<FinishedFile> named = std::move(named_);
      std::vector<FinishedFile> recorded = std::move(recorded_);
      named_.clear();
      recorded_.clear();
      lock.unlock();
      const Synced synced = SyncDevices(batch, named, recorded);
      std::vector<FinishedFile> again;
      const int status = Announce(recorded, synced, again);
      Record(named, synced);
      Name(batch, synced);
      lock.lock();
      status_ = FirstStatus(status_, status);
      recorded_ = std::move(named);
      std::move(again.begin(), again.end(), std::back_inserter(recorded_));
      named_ = std::move(batch);
      movedAt_ = std::chrono::steady_clock::now();
    }
  }

  // The three steps of the files that the sync of a batch makes durable.
  enum class Step { kBytes, kNames, kManifests };

  // Syncs each device that holds something of these files that waits for a sync: the bytes of
  // `batch`, the names of `named`, the manifests of `recorded`. Where a device can only sync each
  // file by itself, each file of these files that waits is synced (its eachSyncError).
  Synced SyncDevices(std::vector<FinishedFile>& batch, std::vector<FinishedFile>& named,
                     std::vector<FinishedFile>& recorded) {
    const std::pair<std::vector<FinishedFile>*, Step> steps[] = {
        {&batch, Step::kBytes}, {&named, Step::kNames}, {&recorded, Step::kManifests}};
    Synced errors;
    for (const auto& [files, step] : steps) {
      for (FinishedFile& file : *files) {
        if (!file.WaitsForSync()) {
          continue;
        }
        if (!file.device) {
          file.device = devices_.Of(file.folder);
        }
        if (file.device) {
          errors.emplace(*file.device, 0);
        }
      }
    }
    for (auto& [device, error] : errors) {
      error = devices_.Sync(device);
    }
    for (const auto& [files, step] : steps) {
      for (FinishedFile& file : *files) {
        if (file.WaitsForSync() && file.device && errors[*file.device] == ENOTSUP) {
          file.eachSyncError = SyncEach(file, step);
        }
      }
    }
    return errors;
  }

  // Makes the names in `folder` durable; a file system that cannot sync a folder's names
  // (EINVAL) writes them through at once (renames are write-through there).
  static int SyncNames(const std::string& folder) {
    const int error = platform::SyncFolder(folder.empty() ? std::string(".") : folder);
    return error == EINVAL ? 0 : error;
  }

  // Makes what `file` waits for in `step` durable file by file, where its file system cannot be
  // synced at once; the first errno value.
  static int SyncEach(const FinishedFile& file, Step step) {
    int error = 0;
    const auto keep = [&error](int result) {
      if (error == 0) {
        error = result;
      }
    };
    const std::string folder = file.folder.substr(0, file.folder.size() - 1);
    switch (step) {
      case Step::kBytes:
        for (const PendingRename& rename : file.renames) {
          keep(platform::SyncFileAt(rename.from));
        }
        if (!file.staging.empty()) {
          if (file.manifestInStaging) {
            keep(platform::SyncFileAt(file.staging + kPathSeparator + kManifestName));
          }
          keep(SyncNames(file.staging));
        }
        break;
      case Step::kNames: {
        // The names in the folder, and those of the folders made for it (the staging folder's
        // new name among them) in the folders above.
        keep(SyncNames(folder));
        std::string above = folder;
        for (std::size_t level = 0; level < std::max<std::size_t>(file.madeFolders, 1); ++level) {
          const std::size_t separator = above.find_last_of(kPathSeparators);
          above = separator == std::string::npos ? std::string() : above.substr(0, separator);
          keep(SyncNames(above));
          if (above.empty()) {
            break;
          }
        }
        break;
      }
      case Step::kManifests:
        if (file.manifestWritten) {
          keep(platform::SyncFileAt(file.folder + kManifestName));
          keep(SyncNames(folder));
        }
        break;
    }
    return error;
  }

  // The errno value of the sync that was to make what `file` waits for durable (0: it did).
  static int SyncErrorOf(const FinishedFile& file, const Synced& synced) {
    if (!file.WaitsForSync()) {
      return 0;
    }
    if (!file.device) {
      return EBADF;
    }
    const auto sync = synced.find(*file.device);
    if (sync == synced.end()) {
      return EBADF;
    }
    return sync->second == ENOTSUP ? file.eachSyncError : sync->second;
  }

  // Shows the engine's message for an output that could not be written whole.
  static void ReportWriteFailure(FinishedFile& file, const PendingRename& rename) {
    const Section section = SectionOfOutputName(NameOf(rename.to)).value_or(Section::kTimeStamps);
    file.view->ShowMessage(MakeMessage(
        MessageId::kWriteFailed,
        {{Placeholder::kFormat, FormatWord(section)}, {Placeholder::kFile, rename.to}}));
    std::erase(file.written, rename.to);
    file.status = FirstStatus(file.status, kOutputFailed);
    if (file.manifest) {
      file.manifest->complete = false;  // the next run makes it again
    }
  }

  // A manifest that a failed sync leaves without a purpose: it is not written, or removed.
  static void GiveUpManifest(FinishedFile& file, int error) {
    if (file.manifestWritten) {
      platform::SystemFiles().Remove(file.folder + kManifestName);
      file.manifestWritten = false;
      file.manifestWaits = false;
    }
    if (file.manifest) {
      file.view->AddNote(ManifestNotWrittenNote(std::strerror(error)));
      file.manifest.reset();
    }
  }

  // The outputs of `file` that took their names lose them: the sync that was to make them durable
  // failed.
  void TakeBackNames(FinishedFile& file) {
    for (const PendingRename& rename : file.named) {
      files_.Remove(rename.to);
      ReportWriteFailure(file, rename);
    }
    file.named.clear();
  }

  // The staging folder of `file` takes the name of its folder, with the outputs in it. Where the
  // folder came to be meanwhile (another job made it, as the one above its own), the outputs move
  // into it one by one.
  void NameStagingFolder(FinishedFile& file, int syncError) {
    const std::string target = file.folder.substr(0, file.folder.size() - 1);
    int error = syncError;
    if (error == 0) {
      if (platform::SystemFiles().Rename(file.staging, target, false, &error)) {
        file.named = file.renames;
        file.manifestWritten = file.manifestInStaging;
        file.madeFolders = std::max<std::size_t>(file.madeFolders, 1);
        return;
      }
    }
    // EINVAL, EPERM: a file system that cannot rename without replacing (whose fallback, a second
    // link, no folder can have); EACCES: Windows, where the folder stands meanwhile.
    const bool movable = syncError == 0 &&
                         (error == EEXIST || error == ENOTEMPTY || error == EINVAL ||
                          error == EPERM || error == EACCES) &&
                         MakeFolders(file.folder).error == 0;
    for (const PendingRename& rename : file.renames) {
      if (movable && files_.Rename(rename.from, rename.to, false, nullptr)) {
        file.named.push_back(rename);
      } else {
        ReportWriteFailure(file, rename);
      }
    }
    RemoveStagingFolder(file.staging);  // what did not move, the manifest among it
    if (!movable) {
      GiveUpManifest(file, error);  // it has no folder
    }
  }

  // The outputs of `batch`, whose bytes are durable unless `synced` says otherwise, take their
  // names.
  void Name(std::vector<FinishedFile>& batch, const Synced& synced) {
    for (FinishedFile& file : batch) {
      const int syncError = SyncErrorOf(file, synced);
      if (!file.staging.empty()) {
        NameStagingFolder(file, syncError);
        continue;
      }
      for (const PendingRename& rename : file.renames) {
        if (syncError == 0 && files_.Rename(rename.from, rename.to, rename.replace, nullptr)) {
          file.named.push_back(rename);
          continue;
        }
        ReportWriteFailure(file, rename);
        files_.Remove(rename.from);
      }
    }
  }

  // Writes the manifest of `file`: what it proved before, and this run's outputs with their
  // names. A manifest that would prove nothing, of a run that was not complete, is not written.
  void WriteManifestOf(FinishedFile& file) {
    file.manifestWritten = false;
    file.manifestWaits = false;
    const std::optional<Manifest> manifest =
        file.manifest ? ManifestToWrite(file, file.named) : std::nullopt;
    if (!manifest) {
      file.manifest.reset();
      return;
    }
    int error = 0;
    if (!WriteManifest(file.folder, *manifest, &error)) {
      platform::SystemFiles().Remove(file.folder +
                                     kManifestName);  // one written before proves too much
      file.view->AddNote(ManifestNotWrittenNote(std::strerror(error)));
      file.manifest.reset();
      return;
    }
    file.manifestWritten = true;
    file.manifestWaits = true;
  }

  // `named`, whose names are durable unless `synced` says otherwise: the manifests are written
  // (one that came with its staging folder stands already, unless this run's outputs lost their
  // names).
  void Record(std::vector<FinishedFile>& named, const Synced& synced) {
    for (FinishedFile& file : named) {
      const int syncError = SyncErrorOf(file, synced);
      if (syncError != 0) {
        TakeBackNames(file);
        if (!file.manifest || file.manifest->outputs.empty()) {
          GiveUpManifest(file, syncError);
        }
      }
      if (!file.manifestWritten || syncError != 0) {
        WriteManifestOf(file);
      }
      if (file.named.empty() && !file.manifestWritten && !file.keptUnverified) {
        RemoveMadeFolder(file.folder, file.madeFolders);  // when nothing is in it
      }
    }
  }

  // `recorded`, whose manifests are durable unless `synced` says otherwise: their JSON lines go
  // out; the first status. A file whose manifest's sync failed loses this run's outputs; a
  // manifest that proves outputs made before is written once more without them, for one more
  // sync (into `again`).
  int Announce(std::vector<FinishedFile>& recorded, const Synced& synced,
               std::vector<FinishedFile>& again) {
    int status = kDone;
    for (FinishedFile& file : recorded) {
      if (const int syncError = file.manifestWaits ? SyncErrorOf(file, synced) : 0;
          syncError != 0) {
        TakeBackNames(file);
        if (!file.manifestRetried && file.manifest && !file.manifest->outputs.empty()) {
          file.manifestRetried = true;
          WriteManifestOf(file);
          if (file.manifestWritten) {
            again.push_back(std::move(file));
            continue;
          }
        } else {
          GiveUpManifest(file, syncError);
        }
        RemoveMadeFolder(file.folder, file.madeFolders);  // when nothing is left in it
      }
      status = FirstStatus(status, file.status);
      if (options_.json) {
        Json json = file.Json();
        json["input"] = LosslessName(file.input);
        json["status"] = file.status;
        json["kept"] = file.keptUnverified ? Json("unverified") : Json(false);
        std::string line;
        AppendJson(line, json);
        lines_.Put(file.index, std::move(line += '\n'));
      }
    }
    return status;
  }

  platform::FileSystem& files_;
  Devices& devices_;
  const Options& options_;
  OrderedLines& lines_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::deque<FinishedFile> waiting_;
  std::chrono::steady_clock::time_point oldest_;
  std::vector<FinishedFile> named_;     // named; their manifests are written after the next sync
  std::vector<FinishedFile> recorded_;  // with their manifests; announced after the next sync
  std::chrono::steady_clock::time_point movedAt_;
  bool hurry_ = false;
  bool finishing_ = false;
  int status_ = kDone;
  std::thread thread_;
};

std::optional<InputStamp> StampOf(const std::string& path) {
  platform::FileStatus info;
  if (platform::StatusOf(path, true, &info) != 0 || info.kind != platform::EntryKind::kRegular) {
    return std::nullopt;
  }
  return InputStamp{info.size, info.modifiedNs};
}

// Whether the output `output` stands in `folder` as the manifest says.
bool OutputAsRecorded(const std::string& folder, const ManifestOutput& output) {
  platform::FileStatus info;
  return platform::StatusOf(folder + output.name, false, &info) == 0 &&
         info.kind == platform::EntryKind::kRegular && info.size == output.size;
}

// What a job's folder held before its run.
struct FolderState {
  std::optional<Manifest> proof;  // a manifest that proves the whole run of the file: skip it
  // The outputs of the sections asked for that a manifest of this input proves for these
  // options, and those of the other sections that it proves as they stand.
  std::vector<ManifestOutput> proven;
  std::vector<ManifestOutput> carried;
  std::optional<InputStamp> stamp;  // the input's, when they were proven
  std::optional<Device> device;
};

// The shared state of the jobs of one archive run.
struct Archive {
  const Options& options;
  const ArchiveInputs& found;
  platform::FileSystem& files;
  JobProgress& progress;
  OrderedLines& lines;
  Committer& committer;
  Devices& devices;
  bool removeTemporaries;  // this run holds the lock: temporaries it finds are stale
  bool ownsFolder;         // it took the lock itself: no other run works in FOLDER
  bool spareProcessor;
  std::atomic<std::uint64_t> staleRemoved{0};
  std::mutex statusMutex;
  int skippedStatus = kDone;
  // Folders that this run made to hold job folders (ending with the separator): as no other run
  // works in FOLDER, a job folder in one of them is not there before its job makes it.
  std::mutex newFoldersMutex;
  std::unordered_set<std::string> newFolders;
};

// Reads the manifest of `folder` into `state`: the whole run of the file proven for these
// options, or the outputs that it proves each by itself. A manifest that does not prove the whole
// run is removed: the run may change the outputs it speaks of, and writes one of its own.
void ReadProofs(const Archive& archive, const std::string& input, const std::string& folder,
                FolderState& state) {
  std::optional<Manifest> manifest = ReadManifest(folder);
  const std::optional<InputStamp> stamp = StampOf(input);
  if (manifest && stamp && manifest->version == TUNELIFT_VERSION && manifest->input == *stamp) {
    const OutputOptions options = OutputOptionsOf(archive.options);
    bool whole = manifest->complete && manifest->options == options;
    for (const ManifestOutput& output : manifest->outputs) {
      const bool standing = OutputAsRecorded(folder, output);
      if (ProvenFor(output, options)) {
        if (standing) {
          state.proven.push_back(output);
        } else {
          whole = false;
        }
      } else if (SectionAskedFor(output, options)) {
        whole = false;  // made with other options of its own
      } else if (standing) {
        state.carried.push_back(output);
      }
    }
    state.stamp = stamp;
    if (whole) {
      state.proof = std::move(manifest);
      return;
    }
  }
  platform::SystemFiles().Remove(folder + kManifestName);
}

// Looks at a folder that was there before the job: removes the program's temporaries that a
// stopped run left behind, and reads the manifest.
FolderState Inspect(Archive& archive, const std::string& input, const std::string& folder,
                    FolderDevice& folderDevice) {
  FolderState state;
  state.device = folderDevice.Of(folder, false);
  bool hasManifest = false;
  for (const std::string& name : ListFolder(folder)) {
    if (archive.removeTemporaries && IsOwnTemporaryName(name)) {
      if (platform::SystemFiles().Remove(folder + name)) {
        archive.staleRemoved.fetch_add(1, std::memory_order_relaxed);
      }
    } else if (name == kManifestName) {
      hasManifest = true;
    }
  }
  if (hasManifest) {
    ReadProofs(archive, input, folder, state);
  }
  return state;
}

// Where a job writes: into a staging folder that stands in for its folder when that is not there
// yet (it takes the folder's name in one step), or into the folder itself.
struct JobFolder {
  std::string staging;   // not empty: the staging folder
  MadeFolders made;      // without a staging folder: the folders made for it
  bool madeNow = false;  // the job has just made its folder: nothing is in it
};

JobFolder PrepareFolder(Archive& archive, const ArchiveJob& job) {
  JobFolder where;
  const std::string parent =
      job.folder.substr(0, job.folder.find_last_of(kPathSeparators, job.folder.size() - 2) + 1);
  bool absent = false;
  if (archive.ownsFolder) {
    const std::lock_guard lock(archive.newFoldersMutex);
    absent = archive.newFolders.contains(parent);
  }
  if (absent ||
      platform::KindAt(job.folder.substr(0, job.folder.size() - 1)) == platform::EntryKind::kNone) {
    const MadeStaging made = MakeStagingFolder(job.folder, archive.removeTemporaries);
    archive.staleRemoved.fetch_add(made.staleRemoved, std::memory_order_relaxed);
    if (made.made) {
      where.staging = StagingFolderOf(job.folder);
    }
    if (made.parentMade && archive.ownsFolder) {
      const std::lock_guard lock(archive.newFoldersMutex);
      archive.newFolders.insert(parent);
    }
  }
  if (where.staging.empty()) {
    where.made = MakeFolders(job.folder);
  }
  where.madeNow = where.made.error == 0 && where.made.made > 0;
  return where;
}

// A file whose run a manifest proves: it is not read again, and its line is the one it had, with
// the outputs that the manifest proves where they are.
void ReplayProven(Archive& archive, std::size_t index, const ArchiveJob& job,
                  const FolderState& state) {
  archive.progress.FileDone(job.bytes);
  if (archive.options.json) {
    std::vector<ManifestOutput> outputs = state.proven;
    std::stable_sort(outputs.begin(), outputs.end(), [](const auto& a, const auto& b) {
      return SectionOfOutputName(a.name) < SectionOfOutputName(b.name);
    });
    std::vector<std::string> proven;
    for (const ManifestOutput& output : outputs) {
      proven.push_back(job.folder + output.name);
    }
    Json json = DisplayWithOutputs(state.proof->json, proven);
    json["input"] = LosslessName(job.input);
    json["status"] = state.proof->status;
    json["kept"] = true;
    std::string line;
    AppendJson(line, json);
    archive.lines.Put(index, std::move(line += '\n'));
  }
  const std::lock_guard lock(archive.statusMutex);
  archive.skippedStatus = FirstStatus(archive.skippedStatus, state.proof->status);
}

// Runs the engine on `run` with the progress of the archive; the outcome.
StartOutcome RunWithProgress(RunContext& run, ConsoleView& view, JobProgress& progress,
                             std::uint64_t bytes) {
  std::uint64_t reported = 0;
  const auto report = [&] {
    const auto read =
        static_cast<std::uint64_t>(std::max<std::int64_t>(run.reader.ReadPosition, 0));
    if (read > reported) {
      progress.AddRead(read - reported);
      reported = read;
    }
  };
  view.OnPump(report);
  const StartOutcome outcome = RunStartCommand(run);
  report();
  progress.FileDone(bytes > reported ? bytes - reported : 0);
  return outcome;
}

// Whether an output could not be created or written in `run`: a rerun may do better.
bool AnyOutputFailed(const RunContext& run) {
  for (const Section section : {Section::kAudio, Section::kVideo, Section::kTimeStamps}) {
    const SectionOutput& output = run.policy[section];
    if (output.Failed() && !output.LimitReached()) {
      return true;
    }
  }
  return false;
}

// The outputs in `kept` (existing ones that the run kept) that no manifest proves.
std::vector<std::string> Unproven(const std::vector<std::string>& kept, const FolderState& state) {
  std::vector<std::string> unproven;
  for (const std::string& name : kept) {
    if (std::none_of(state.proven.begin(), state.proven.end(),
                     [&name](const ManifestOutput& output) { return output.name == name; })) {
      unproven.push_back(name);
    }
  }
  return unproven;
}

// The manifest that the file's run will leave, before its own outputs join it: it proves the
// outputs that a manifest proved and the run kept, and those of the sections not asked for.
// Nothing when the input has no stamp (it could not be opened).
std::optional<Manifest> PlanManifest(const Options& options, const std::optional<InputStamp>& stamp,
                                     const FolderState& state, const std::vector<std::string>& kept,
                                     bool complete) {
  if (!stamp) {
    return std::nullopt;
  }
  Manifest manifest;
  manifest.version = TUNELIFT_VERSION;
  manifest.input = *stamp;
  manifest.options = OutputOptionsOf(options);
  manifest.complete = complete;
  if (state.stamp && *state.stamp != *stamp) {
    manifest.complete = false;  // the input changed since its outputs were proven
    return manifest;
  }
  for (const std::string& name : kept) {
    const auto proven =
        std::find_if(state.proven.begin(), state.proven.end(),
                     [&name](const ManifestOutput& output) { return output.name == name; });
    if (proven != state.proven.end()) {
      manifest.outputs.push_back(*proven);
    }
  }
  manifest.outputs.insert(manifest.outputs.end(), state.carried.begin(), state.carried.end());
  return manifest;
}

// The manifest of a file whose folder is new goes into its staging folder with the outputs: it
// takes its name with them, in one step, once the sync of their bytes (and its own) is done.
void WriteStagedManifest(FinishedFile& finished, const std::string& staging) {
  const std::optional<Manifest> manifest =
      finished.manifest ? ManifestToWrite(finished, finished.renames) : std::nullopt;
  if (!manifest) {
    finished.manifest.reset();
    return;
  }
  int error = 0;
  if (!WriteManifest(staging + kPathSeparator, *manifest, &error)) {
    finished.view->AddNote(ManifestNotWrittenNote(std::strerror(error)));
    finished.manifest.reset();
    return;
  }
  finished.manifestInStaging = true;
}

// The view of one file of the archive: its messages go through the archive's progress display,
// each with the input's name before it.
std::unique_ptr<ConsoleView> MakeFileView(const Archive& archive, const ArchiveJob& job) {
  Options fileOptions = archive.options;
  if (fileOptions.overwrite == OverwriteAnswer::kAsk) {
    fileOptions.overwrite = OverwriteAnswer::kNo;  // existing outputs are kept, unasked
  }
  auto view =
      std::make_unique<ConsoleView>(fileOptions, job.input, job.folder, stderr, false, false);
  JobProgress& progress = archive.progress;
  view->SendMessagesTo([&progress](const std::string& text) { progress.Print(text); },
                       TerminalSafe(job.input) + ": ");
  return view;
}

// An existing output that is kept (or replaced, with -y) is what the user asked for: the question
// is in the JSON, and the kept ones are named in one note. Their names go to `kept`.
void CollectKeptOutputs(ConsoleView& view, const JobFiles& files, std::vector<std::string>& kept) {
  view.OnQuestion([&files, &kept](MessageAnswer answer) {
    if (files.LastKind() != platform::PathKind::kRegular) {
      return true;  // the output could not be created: that is worth a line
    }
    if (answer == MessageAnswer::kNo) {
      kept.push_back(NameOf(files.LastKindPath()));
    }
    return false;
  });
}

// Runs the engine on one file of the archive with its outputs staged; the exit status.
int RunStaged(Archive& archive, const ArchiveJob& job, RunContext& run, ConsoleView& view) {
  run.interrupt = &platform::InterruptSignal();
  run.stagedOutputs = true;
  run.allCodecs = archive.options.allCodecs;
  run.writerSettings.MakeMuxer = MakeMp4Muxer;
  run.writerSettings.MakeDecoder = MakeAudioDecoder;
  run.writerSettings.MuxInBackground = archive.spareProcessor;
  const StartOutcome outcome = RunWithProgress(run, view, archive.progress, job.bytes);
  return ExitStatusOf(outcome, platform::InterruptSignal().load());
}

// The notes of a finished run, and whether the run is complete (its manifest may prove it whole).
// Existing outputs kept that no manifest proves are named; the file is then `keptUnverified`.
bool AddRunNotes(RunContext& run, ConsoleView& view, FinishedFile& finished,
                 const std::vector<std::string>& kept, const FolderState& state) {
  view.RecordWalk(run.reader.Walk);
  for (Note& note : RunNotes(run)) {
    view.AddNote(std::move(note));
  }
  const bool nothingKept = finished.status == kReadFailed || IsInterruption(finished.status);
  const std::vector<std::string> unverified = Unproven(kept, state);
  // A file of which nothing is kept has no video.avi to speak of.
  if (!nothingKept) {
    for (Note& note : TimingNotes(run)) {
      view.AddNote(std::move(note));
    }
  }
  if (nothingKept) {
    view.AddNote(NothingKeptNote());
  } else if (!unverified.empty()) {
    view.AddNote(KeptUnverifiedNote(unverified));
    finished.keptUnverified = true;
  }
  return (finished.status == kDone || finished.status == kOutputFailed ||
          finished.status == kDamaged) &&
         !AnyOutputFailed(run) && unverified.empty();
}

// A finished file whose outputs are in a staging folder: its manifest joins them there, and a
// staging folder that holds nothing to keep goes.
void FinishStaging(FinishedFile& finished, const std::string& staging) {
  WriteStagedManifest(finished, staging);
  if (finished.renames.empty() && !finished.manifest) {
    RemoveStagingFolder(staging);  // nothing to keep
  } else {
    finished.staging = staging;
  }
}

// One file of the archive, run as a single-file run of it would go, with its outputs staged.
FinishedFile RunFile(Archive& archive, const ArchiveJob& job, const JobFolder& where,
                     const FolderState& state) {
  std::unique_ptr<ConsoleView> view = MakeFileView(archive, job);
  JobFiles files(archive.files, job.folder, where.madeNow, where.staging);
  std::vector<std::string> kept;
  CollectKeptOutputs(*view, files, kept);

  FinishedFile finished;
  {
    RunContext run(*view, files);
    finished.status = RunStaged(archive, job, run, *view);
    finished.written = WrittenOutputs(run);
    const bool complete = AddRunNotes(run, *view, finished, kept, state);
    finished.manifest = PlanManifest(archive.options, files.OpenedInput(), state, kept, complete);
  }
  finished.input = job.input;
  finished.folder = job.folder;
  finished.madeFolders = where.made.made;
  finished.device = state.device;
  finished.renames = files.TakeRenames();
  finished.view = std::move(view);
  if (!where.staging.empty()) {
    FinishStaging(finished, where.staging);
  }
  return finished;
}

// What a job's folder holds before its run: nothing when the job has just made it (or stages
// its outputs), the manifest's proofs when it was there.
FolderState StateBeforeRun(Archive& archive, const ArchiveJob& job, const JobFolder& where,
                           FolderDevice& folderDevice) {
  FolderState state;
  if (!where.staging.empty() || where.madeNow) {
    state.device = folderDevice.Of(job.folder, true);
  } else if (where.made.error == 0) {
    state = Inspect(archive, job.input, job.folder, folderDevice);
  }
  return state;
}

// One file of the archive: replayed when a manifest proves its run, run otherwise.
void RunJob(Archive& archive, std::size_t index, FolderDevice& folderDevice) {
  const ArchiveJob job = archive.found.jobs[index];
  const JobFolder where = PrepareFolder(archive, job);
  const FolderState state = StateBeforeRun(archive, job, where, folderDevice);
  if (state.proof) {
    ReplayProven(archive, index, job, state);
    return;
  }
  FinishedFile finished = RunFile(archive, job, where, state);
  finished.index = index;
  archive.committer.Add(std::move(finished));
}

// The message for a FOLDER whose lock another run holds; the exit status.
int RefuseBusy(const std::string& folder) {
  std::fprintf(stderr,
               "tunelift-extract: another run is writing into the folder '%s' (it holds %s); "
               "wait until it ends, or choose another folder\n",
               TerminalSafe(folder).c_str(), kLockName);
  return kUsage;
}

// Reports the folders among the inputs that could not be read; the status they give.
int ReportUnreadable(const ArchiveInputs& found) {
  int status = kDone;
  for (const UnreadableFolder& unreadable : found.unreadable) {
    std::fprintf(stderr, "%s: the folder cannot be read: %s\n",
                 TerminalSafe(unreadable.path).c_str(), unreadable.reason.c_str());
    status = FirstStatus(status, kOpenFailed);
  }
  return status;
}

// Runs the jobs of `found` on as many threads as the options ask (the processors by default),
// with the committer making their outputs durable; the first status of the files. A signal
// stops the running files at their next tag (their outputs keep no final name) and no further
// file starts.
int RunJobs(const Options& options, platform::FileSystem& files, const ArchiveInputs& found,
            const std::optional<FolderLock>& lock, JobProgress& progress, OrderedLines& lines) {
  Devices devices;
  Committer committer(files, devices, options, lines);
  const platform::InterruptHandlers handlers;
  const unsigned processors = platform::UsableProcessors();
  const std::size_t workers = std::min<std::size_t>(
      options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : processors, found.jobs.size());
  Archive archive{options,
                  found,
                  files,
                  progress,
                  lines,
                  committer,
                  devices,
                  options.lockHeld || (lock && lock->state() == FolderLock::State::kHeld),
                  !options.lockHeld && lock && lock->state() == FolderLock::State::kHeld,
                  workers < processors,
                  {},
                  {},
                  kDone,
                  {},
                  {}};
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    FolderDevice folderDevice(devices);
    for (;;) {
      if (options.json) {
        lines.WaitForRoom(next, [&committer] { committer.Hurry(); });
      }
      if (platform::InterruptSignal().load() != 0) {
        return;
      }
      const std::size_t i = next.fetch_add(1);
      if (i >= found.jobs.size()) {
        return;
      }
      RunJob(archive, i, folderDevice);
    }
  };
  platform::RunThreadsWokenOnInterruption(workers, work);
  committer.Finish();
  int status = FirstStatus(committer.Status(), archive.skippedStatus);
  if (const int signal = platform::InterruptSignal().load(); signal != 0) {
    status = FirstStatus(status, kSignalBase + signal);
  }
  if (const std::uint64_t stale = archive.staleRemoved.load(); stale > 0) {
    progress.Print(NoteLine(StaleTemporariesNote(stale)));
  }
  return status;
}

}  // namespace

int RunArchive(const Options& options, platform::FileSystem& files) {
  if (!options.output) {
    return kUsage;
  }
  if (!options.audio && !options.video && !options.timeStamps) {
    // The box of the Start command, as the console shows it.
    const Message box = MakeMessage(MessageId::kNoSection);
    std::fputs((box.title + ": " + box.text + "\n").c_str(), stderr);
    return kUsage;
  }
  const std::string& folder = *options.output;
  // A folder that exists may be another run's: refused at once, before any search. A new one
  // is locked when it is made, after the search.
  std::optional<FolderLock> lock;
  if (platform::FileStatus folderStatus; !options.lockHeld &&
                                         platform::StatusOf(folder, true, &folderStatus) == 0 &&
                                         folderStatus.kind == platform::EntryKind::kFolder) {
    lock.emplace(folder);
    if (lock->state() == FolderLock::State::kBusy) {
      return RefuseBusy(folder);
    }
  }

  const ArchiveInputs found = FindArchiveInputs(options.inputs, folder);
  if (!found.usageError.empty()) {
    std::fprintf(stderr, "tunelift-extract: %s\nTry 'tunelift-extract --help'.\n",
                 TerminalSafe(found.usageError).c_str());
    return kUsage;
  }
  int status = ReportUnreadable(found);
  if (found.jobs.empty()) {
    std::fputs(NoteLine(NoFlvFileNote()).c_str(), stderr);
    return std::ferror(stderr) ? FirstStatus(status, kOutputFailed) : status;
  }
  if (!options.lockHeld && !lock) {
    lock.emplace(folder);
    if (lock->state() == FolderLock::State::kBusy) {
      return RefuseBusy(folder);
    }
  }

  platform::PadHeapTop(kHeapTopPad);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < found.jobs.size(); ++i) {
    bytes += found.jobs.Bytes(i);
  }
  JobProgress progress(stderr,
                       platform::IsTerminal(platform::StandardStream::kError) && !options.quiet,
                       found.jobs.size(), bytes);
  OrderedLines lines(
      [&progress](const std::string& line) { return progress.PrintTo(stdout, line); });
  status = FirstStatus(status, RunJobs(options, files, found, lock, progress, lines));
  progress.Finish();

  if (!lines.AllWritten() || std::ferror(stderr)) {
    status = FirstStatus(status, kOutputFailed);
  }
  return status;
}

}  // namespace tunelift::cli
