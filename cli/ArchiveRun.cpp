#include "cli/ArchiveRun.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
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
#include "core/Paths.h"
#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/Interruption.h"
#include "platform/Processors.h"

namespace tunelift::cli {
namespace {

using Json = nlohmann::ordered_json;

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
  return path.substr(path.rfind(kPathSeparator) + 1);
}

bool IsInterruption(int status) {
  return status > kSignalBase;
}

// Wakes the job threads when the run is interrupted. SIGINT, SIGTERM and SIGHUP go to one thread
// of the process, not necessarily to the one that waits in a read of a pipe or a FIFO (or in the
// opening of a FIFO), which would wait on until a writer came. So while a signal stands, the
// threads are sent a signal of their own (handled, not restarted) every few milliseconds until
// they end: one that comes just before a thread enters its read would be lost.
class WakeOnInterrupt {
 public:
  static constexpr int kWakeSignal = SIGURG;  // ignored by default: a late one does nothing
  static constexpr std::chrono::milliseconds kAgain{20};

  WakeOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read returns EINTR
    sigaction(kWakeSignal, &action, &previous_);
  }
  ~WakeOnInterrupt() { sigaction(kWakeSignal, &previous_, nullptr); }
  WakeOnInterrupt(const WakeOnInterrupt&) = delete;
  WakeOnInterrupt& operator=(const WakeOnInterrupt&) = delete;

  // Runs `work` on `count` threads and waits for them, waking them while a signal stands.
  void Run(std::size_t count, const std::function<void()>& work) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back([this, &work] {
        work();
        const std::lock_guard lock(mutex_);
        ++ended_;
        end_.notify_all();
      });
    }
    {
      std::unique_lock lock(mutex_);
      while (ended_ < threads.size()) {
        end_.wait_for(lock, kAgain);
        if (platform::InterruptSignal().load() != 0) {
          // A thread that has ended but is not joined yet still has its id.
          for (std::thread& thread : threads) {
            ::pthread_kill(thread.native_handle(), kWakeSignal);
          }
        }
      }
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  }

 private:
  struct sigaction previous_ {};
  std::mutex mutex_;
  std::condition_variable end_;
  std::size_t ended_ = 0;
};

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

// A file whose run is over; its outputs wait for their names, its manifest and JSON line for
// them.
struct FinishedFile {
  std::size_t index = 0;
  std::string input;
  std::string folder;
  std::size_t madeFolders = 0;  // folders of the path made for it, the innermost ones
  std::optional<dev_t> device;  // of its folder
  std::unique_ptr<ConsoleView> view;
  std::vector<PendingRename> renames;
  int status = kDone;
  bool keptUnverified = false;       // existing outputs were kept that nothing proves whole
  std::optional<Manifest> manifest;  // to write when every output took its name
  // Not empty: the staging folder that holds the outputs and the manifest (written already),
  // to take the name of `folder`.
  std::string staging;
  // The outputs that the run made and finished without a failure; those that could not take
  // their names are taken out.
  std::vector<std::string> written;

  nlohmann::ordered_json Json() const { return DisplayWithOutputs(view->Json(), written); }
};

// The file systems that hold the outputs, each with a folder open on it for syncfs (opened before
// the first output written there, so that a write-back error since then is reported).
class Devices {
 public:
  ~Devices() {
    for (const auto& [device, fd] : fds_) {
      ::close(fd);
    }
  }
  // The device of `folder`, opening it for syncfs when it is the first on its device.
  std::optional<dev_t> Of(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
      if (fd >= 0) {
        ::close(fd);
      }
      return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    if (!fds_.emplace(status.st_dev, fd).second) {
      ::close(fd);
    }
    return status.st_dev;
  }
  // Makes everything written to `device` so far durable; the errno value on failure.
  int Sync(dev_t device) {
    int fd;
    {
      const std::lock_guard lock(mutex_);
      const auto found = fds_.find(device);
      if (found == fds_.end()) {
        return EBADF;
      }
      fd = found->second;
    }
    return ::syncfs(fd) == 0 ? 0 : errno;
  }

 private:
  std::mutex mutex_;
  std::map<dev_t, int> fds_;
};

// The device of a job's folder. A folder that a job has just made lies on the device of the one
// above it, which the next jobs share; so the last one is kept.
class FolderDevice {
 public:
  explicit FolderDevice(Devices& devices) : devices_(devices) {}
  std::optional<dev_t> Of(const std::string& folder, bool madeNow) {
    std::string key = folder;
    if (madeNow) {
      key.pop_back();  // the separator
      key = key.substr(0, key.rfind(kPathSeparator) + 1);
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
  std::optional<dev_t> device_;
};

// Names the outputs of finished files in batches. One syncfs makes the bytes of a batch durable;
// then its outputs take their names and its manifests are written; the next syncfs, which also
// makes the bytes of the next batch durable, makes those names and manifests durable. Only then
// do the batch's JSON lines go out and its statuses count. So a steady run pays one syncfs per
// batch, and the last batch one more.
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
  // Names what waits, and makes what was named durable, without waiting for the batch to fill.
  void Hurry() {
    {
      const std::lock_guard lock(mutex_);
      hurry_ = true;
    }
    wake_.notify_one();
  }
  // Names everything that waits, makes it durable, and ends the thread.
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
  // Whether the files that wait, or those named and not yet durable, are due.
  bool Due() const {
    const auto now = std::chrono::steady_clock::now();
    return ((finishing_ || hurry_) && (!waiting_.empty() || !named_.empty())) ||
           waiting_.size() >= kBatchFiles || (!waiting_.empty() && now - oldest_ >= kBatchAge) ||
           (!named_.empty() && now - namedAt_ >= kBatchAge);
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, kBatchAge, [this] { return finishing_ || hurry_ || Due(); });
      if (waiting_.empty() && named_.empty()) {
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
      named_.clear();
      lock.unlock();
      const std::map<dev_t, int> synced = SyncDevices(batch, named);
      const int status = Announce(named);
      Name(batch, synced);
      lock.lock();
      status_ = FirstStatus(status_, status);
      named_ = std::move(batch);
      namedAt_ = std::chrono::steady_clock::now();
    }
  }

  // Syncs each device that `batch` wrote to, or that holds the names of `named`; the errno value
  // per device of `batch` (0: synced).
  std::map<dev_t, int> SyncDevices(std::vector<FinishedFile>& batch,
                                   const std::vector<FinishedFile>& named) {
    std::map<dev_t, int> errors;
    for (FinishedFile& file : batch) {
      if (file.renames.empty() && !file.manifest) {
        continue;
      }
      if (!file.device) {
        file.device = devices_.Of(file.folder);
      }
      errors.emplace(file.device.value_or(0), file.device ? 0 : EBADF);
    }
    for (const FinishedFile& file : named) {
      if (file.device) {
        errors.emplace(*file.device, 0);
      }
    }
    for (auto& [device, error] : errors) {
      error = error == 0 ? devices_.Sync(device) : error;
    }
    return errors;
  }

  // Shows the engine's message for an output that could not be written whole.
  static void ReportWriteFailure(FinishedFile& file, const PendingRename& rename) {
    const std::string name = NameOf(rename.to);
    const Section section = name.rfind("audio", 0) == 0   ? Section::kAudio
                            : name.rfind("video", 0) == 0 ? Section::kVideo
                                                          : Section::kTimeStamps;
    file.view->ShowMessage({FillTemplate(kWriteFailedNotice, FormatWord(section), rename.to),
                            "Error", MessageIcon::kCritical, MessageButtons::kOk});
    std::erase(file.written, rename.to);
    file.status = FirstStatus(file.status, kOutputFailed);
    file.manifest.reset();  // the next run tries it again
  }

  // The staging folder of `file` takes the name of its folder, with the outputs and the
  // manifest in it. Where the folder came to be meanwhile (another job made it, as the one above
  // its own), the files move into it one by one, the manifest last.
  void NameStagingFolder(FinishedFile& file, int syncError) {
    const std::string target = file.folder.substr(0, file.folder.size() - 1);
    if (syncError == 0 && ::renameat2(AT_FDCWD, file.staging.c_str(), AT_FDCWD, target.c_str(),
                                      RENAME_NOREPLACE) == 0) {
      return;
    }
    const bool movable = syncError == 0 &&
                         (errno == EEXIST || errno == ENOTEMPTY || errno == EINVAL) &&
                         MakeFolders(file.folder).error == 0;
    bool all = true;
    for (const PendingRename& rename : file.renames) {
      if (!movable || !files_.Rename(rename.from, rename.to, false, nullptr)) {
        ReportWriteFailure(file, rename);
        all = false;
      }
    }
    if (file.manifest && !(all && files_.Rename(file.staging + kPathSeparator + kManifestName,
                                                file.folder + kManifestName, false, nullptr))) {
      file.manifest.reset();
    }
    RemoveStagingFolder(file.staging);  // what did not move
  }

  // The outputs of `batch`, whose bytes are durable (as `synced` says), take their names, and the
  // manifests are written.
  void Name(std::vector<FinishedFile>& batch, const std::map<dev_t, int>& synced) {
    for (FinishedFile& file : batch) {
      const auto sync = synced.find(file.device.value_or(0));
      const int syncError = sync == synced.end() ? 0 : sync->second;
      if (!file.staging.empty()) {
        NameStagingFolder(file, syncError);
        continue;
      }
      bool named = false;
      for (const PendingRename& rename : file.renames) {
        if (syncError == 0 && files_.Rename(rename.from, rename.to, rename.replace, nullptr)) {
          named = true;
          if (file.manifest) {
            file.manifest->outputs.push_back({NameOf(rename.to), rename.size});
          }
          continue;
        }
        ReportWriteFailure(file, rename);
        files_.Remove(rename.from);
      }
      if (file.manifest) {
        file.manifest->status = file.status;
        file.manifest->json = file.view->Json();
        int error = 0;
        if (!WriteManifest(file.folder, *file.manifest, &error)) {
          file.view->AddNote(ManifestNotWrittenNote(std::strerror(error)));
          file.manifest.reset();
        }
      }
      if (!named && !file.manifest && !file.keptUnverified) {
        RemoveMadeFolder(file.folder, file.madeFolders);  // when nothing is in it
      }
    }
  }

  // The JSON lines of `named`, whose names and manifests are durable now; the first status.
  int Announce(std::vector<FinishedFile>& named) {
    int status = kDone;
    for (FinishedFile& file : named) {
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
  std::vector<FinishedFile> named_;  // named, with their manifests; durable at the next syncfs
  std::chrono::steady_clock::time_point namedAt_;
  bool hurry_ = false;
  bool finishing_ = false;
  int status_ = kDone;
  std::thread thread_;
};

std::optional<InputStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return InputStamp{
      static_cast<std::uint64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Whether the output `output` stands in `folder` as the manifest says.
bool OutputAsRecorded(const std::string& folder, const ManifestOutput& output) {
  struct stat info {};
  return ::lstat((folder + output.name).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) == output.size;
}

// What a job's folder held before its run.
struct FolderState {
  std::optional<Manifest> proof;       // a manifest that proves the outputs: skip the file
  std::vector<ManifestOutput> proven;  // outputs that a manifest of this input proves
  std::optional<dev_t> device;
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

// Looks at a folder that was there before the job: removes the program's temporaries that a
// stopped run left behind, and reads the manifest. A manifest that proves nothing now is removed:
// the run may change the outputs it speaks of.
FolderState Inspect(Archive& archive, const std::string& input, const std::string& folder,
                    FolderDevice& folderDevice) {
  FolderState state;
  state.device = folderDevice.Of(folder, false);
  bool hasManifest = false;
  for (const std::string& name : ListFolder(folder)) {
    if (archive.removeTemporaries && IsOwnTemporaryName(name)) {
      if (::unlink((folder + name).c_str()) == 0) {
        archive.staleRemoved.fetch_add(1, std::memory_order_relaxed);
      }
    } else if (name == kManifestName) {
      hasManifest = true;
    }
  }
  if (!hasManifest) {
    return state;
  }
  std::optional<Manifest> manifest = ReadManifest(folder);
  const std::optional<InputStamp> stamp = StampOf(input);
  if (manifest && stamp && manifest->version == TUNELIFT_VERSION && manifest->input == *stamp &&
      manifest->options == OutputOptionsOf(archive.options)) {
    bool all = true;
    for (const ManifestOutput& output : manifest->outputs) {
      if (OutputAsRecorded(folder, output)) {
        state.proven.push_back(output);
      } else {
        all = false;
      }
    }
    if (all) {
      state.proof = std::move(manifest);
      return state;
    }
  }
  ::unlink((folder + kManifestName).c_str());
  return state;
}

// One file of the archive, as a single-file run of it would go, with its outputs staged.
void RunJob(Archive& archive, std::size_t index, FolderDevice& folderDevice) {
  const Options& options = archive.options;
  const ArchiveJob job = archive.found.jobs[index];
  // A new folder is written as a staging folder beside it, which takes its name in one step.
  std::string staging;
  const std::string parent =
      job.folder.substr(0, job.folder.rfind(kPathSeparator, job.folder.size() - 2) + 1);
  bool absent = false;
  if (archive.ownsFolder) {
    const std::lock_guard lock(archive.newFoldersMutex);
    absent = archive.newFolders.contains(parent);
  }
  if (struct stat info{};
      absent || (::lstat(job.folder.substr(0, job.folder.size() - 1).c_str(), &info) != 0 &&
                 errno == ENOENT)) {
    const MadeStaging made = MakeStagingFolder(job.folder, archive.removeTemporaries);
    archive.staleRemoved.fetch_add(made.staleRemoved, std::memory_order_relaxed);
    if (made.made) {
      staging = StagingFolderOf(job.folder);
    }
    if (made.parentMade && archive.ownsFolder) {
      const std::lock_guard lock(archive.newFoldersMutex);
      archive.newFolders.insert(parent);
    }
  }
  const MadeFolders made = staging.empty() ? MakeFolders(job.folder) : MadeFolders{};
  const bool madeNow = made.error == 0 && made.made > 0;

  FolderState state;
  if (!staging.empty() || madeNow) {
    state.device = folderDevice.Of(job.folder, true);
  } else if (made.error == 0) {
    state = Inspect(archive, job.input, job.folder, folderDevice);
  }
  if (state.proof) {
    // Proven: the file is not read again, its line is the one it had.
    archive.progress.FileDone(job.bytes);
    if (options.json) {
      // The outputs that the manifest proves, where they are.
      std::vector<std::string> proven;
      for (const ManifestOutput& output : state.proof->outputs) {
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
    return;
  }

  Options fileOptions = options;
  if (fileOptions.overwrite == OverwriteAnswer::kAsk) {
    fileOptions.overwrite = OverwriteAnswer::kNo;  // existing outputs are kept, unasked
  }
  auto view =
      std::make_unique<ConsoleView>(fileOptions, job.input, job.folder, stderr, false, false);
  JobProgress& progress = archive.progress;
  view->SendMessagesTo([&progress](const std::string& text) { progress.Print(text); },
                       TerminalSafe(job.input) + ": ");
  JobFiles files(archive.files, job.folder, madeNow, staging);
  // An existing output that is kept (or replaced, with -y) is what the user asked for: the
  // question is in the JSON, and the kept ones are named in one note.
  std::vector<std::string> kept;
  view->OnQuestion([&files, &kept](MessageAnswer answer) {
    if (files.LastKind() != platform::PathKind::kRegular) {
      return true;  // the output could not be created: that is worth a line
    }
    if (answer == MessageAnswer::kNo) {
      kept.push_back(NameOf(files.LastKindPath()));
    }
    return false;
  });

  FinishedFile finished;
  {
    RunContext run(*view, files);
    run.interrupt = &platform::InterruptSignal();
    run.stagedOutputs = true;
    run.allCodecs = options.allCodecs;
    run.writerSettings.MakeMuxer = MakeMp4Muxer;
    run.writerSettings.MakeDecoder = MakeAudioDecoder;
    run.writerSettings.MuxInBackground = archive.spareProcessor;
    std::uint64_t reported = 0;
    const auto report = [&] {
      const auto read =
          static_cast<std::uint64_t>(std::max<std::int64_t>(run.reader.ReadPosition, 0));
      if (read > reported) {
        progress.AddRead(read - reported);
        reported = read;
      }
    };
    view->OnPump(report);
    const StartOutcome outcome = RunStartCommand(run);
    report();
    progress.FileDone(job.bytes > reported ? job.bytes - reported : 0);
    view->RecordWalk(run.reader.Walk);
    for (Note& note : RunNotes(run)) {
      view->AddNote(std::move(note));
    }
    finished.written = WrittenOutputs(run);

    finished.status = ExitStatusOf(outcome, platform::InterruptSignal().load());
    bool outputFailed = false;  // could not be created or written: a rerun may do better
    for (const Section section : {Section::kAudio, Section::kVideo, Section::kTimeStamps}) {
      const SectionOutput& output = run.policy[section];
      outputFailed = outputFailed || (output.Failed() && !output.LimitReached());
    }

    std::vector<std::string> unverified;
    for (const std::string& name : kept) {
      if (std::none_of(state.proven.begin(), state.proven.end(),
                       [&name](const ManifestOutput& output) { return output.name == name; })) {
        unverified.push_back(name);
      }
    }
    // A file of which nothing is kept has no video.avi to speak of.
    if (finished.status != kReadFailed && !IsInterruption(finished.status)) {
      for (Note& note : TimingNotes(run)) {
        view->AddNote(std::move(note));
      }
    }
    if (finished.status == kReadFailed || IsInterruption(finished.status)) {
      view->AddNote(NothingKeptNote());
    } else if (!unverified.empty()) {
      view->AddNote(KeptUnverifiedNote(unverified));
      finished.keptUnverified = true;
    }
    const std::optional<InputStamp>& stamp = files.OpenedInput();
    if ((finished.status == kDone || finished.status == kOutputFailed ||
         finished.status == kDamaged) &&
        !outputFailed && unverified.empty() && stamp) {
      Manifest manifest;
      manifest.version = TUNELIFT_VERSION;
      manifest.input = *stamp;
      manifest.options = OutputOptionsOf(options);
      for (const std::string& name : kept) {
        const auto proven =
            std::find_if(state.proven.begin(), state.proven.end(),
                         [&name](const ManifestOutput& output) { return output.name == name; });
        manifest.outputs.push_back(*proven);
      }
      finished.manifest = std::move(manifest);
    }
  }
  finished.index = index;
  finished.input = job.input;
  finished.folder = job.folder;
  finished.madeFolders = made.made;
  finished.device = state.device;
  finished.renames = files.TakeRenames();
  if (!staging.empty()) {
    // The manifest goes into the staging folder now, and takes its name with the outputs.
    if (finished.manifest) {
      for (const PendingRename& rename : finished.renames) {
        finished.manifest->outputs.push_back({NameOf(rename.to), rename.size});
      }
      finished.manifest->status = finished.status;
      finished.manifest->json = view->Json();
      int error = 0;
      if (!WriteManifest(staging + kPathSeparator, *finished.manifest, &error)) {
        view->AddNote(ManifestNotWrittenNote(std::strerror(error)));
        finished.manifest.reset();
      }
    }
    if (finished.renames.empty() && !finished.manifest) {
      RemoveStagingFolder(staging);  // nothing to keep
    } else {
      finished.staging = staging;
    }
  }
  finished.view = std::move(view);
  archive.committer.Add(std::move(finished));
}

}  // namespace

int RunArchive(const Options& options, platform::FileSystem& files) {
  if (!options.output) {
    return kUsage;
  }
  if (!options.audio && !options.video && !options.timeStamps) {
    std::fputs("Error: You must choose at least one of the parts needed to extract.\n", stderr);
    return kUsage;
  }
  const std::string& folder = *options.output;
  // A folder that exists may be another run's: refused at once, before any search. A new one
  // is locked when it is made, after the search.
  std::optional<FolderLock> lock;
  const auto refuseBusy = [&folder] {
    std::fprintf(stderr,
                 "tunelift-extract: another run is writing into the folder '%s' (it holds %s); "
                 "wait until it ends, or choose another folder\n",
                 TerminalSafe(folder).c_str(), kLockName);
    return kUsage;
  };
  struct stat folderStatus {};
  if (!options.lockHeld && ::stat(folder.c_str(), &folderStatus) == 0 &&
      S_ISDIR(folderStatus.st_mode)) {
    lock.emplace(folder);
    if (lock->state() == FolderLock::State::kBusy) {
      return refuseBusy();
    }
  }

  const ArchiveInputs found = FindArchiveInputs(options.inputs, folder);
  if (!found.usageError.empty()) {
    std::fprintf(stderr, "tunelift-extract: %s\nTry 'tunelift-extract --help'.\n",
                 TerminalSafe(found.usageError).c_str());
    return kUsage;
  }

  int status = kDone;
  for (const UnreadableFolder& unreadable : found.unreadable) {
    std::fprintf(stderr, "%s: the folder cannot be read: %s\n",
                 TerminalSafe(unreadable.path).c_str(), unreadable.reason.c_str());
    status = FirstStatus(status, kOpenFailed);
  }
  if (found.jobs.empty()) {
    std::fputs(NoteLine(NoFlvFileNote()).c_str(), stderr);
    return std::ferror(stderr) ? FirstStatus(status, kOutputFailed) : status;
  }
  if (!options.lockHeld && !lock) {
    lock.emplace(folder);
    if (lock->state() == FolderLock::State::kBusy) {
      return refuseBusy();
    }
  }

  ::mallopt(M_TOP_PAD, kHeapTopPad);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < found.jobs.size(); ++i) {
    bytes += found.jobs.Bytes(i);
  }
  JobProgress progress(stderr, ::isatty(STDERR_FILENO) == 1 && !options.quiet, found.jobs.size(),
                       bytes);
  OrderedLines lines(
      [&progress](const std::string& line) { return progress.PrintTo(stdout, line); });
  Devices devices;

  {
    Committer committer(files, devices, options, lines);
    // A signal stops the running files at their next tag (their outputs keep no final name)
    // and no further file starts.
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
    WakeOnInterrupt().Run(workers, work);
    committer.Finish();
    status = FirstStatus(status, committer.Status());
    status = FirstStatus(status, archive.skippedStatus);
    if (const int signal = platform::InterruptSignal().load(); signal != 0) {
      status = FirstStatus(status, kSignalBase + signal);
    }
    if (const std::uint64_t stale = archive.staleRemoved.load(); stale > 0) {
      progress.Print(NoteLine(StaleTemporariesNote(stale)));
    }
  }
  progress.Finish();

  if (!lines.AllWritten() || std::ferror(stderr)) {
    status = FirstStatus(status, kOutputFailed);
  }
  return status;
}

}  // namespace tunelift::cli
