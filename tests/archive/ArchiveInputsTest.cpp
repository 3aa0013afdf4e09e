// Archive mode's input discovery on real folder trees: which files are found, in which order,
// the destination folder of each, links, the destination inside the tree, clashes, refusals and
// unreadable folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ArchiveInputs.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Workspace.h"

namespace tunelift::cli {
namespace {

using testing::TempDir;
using namespace std::string_literals;
namespace fs = std::filesystem;

struct Expected {
  std::string input;  // relative to the test's folder
  std::string relative;
  std::uint64_t bytes;
};

void Put(const std::string& path, std::size_t bytes) {
  fs::create_directories(fs::path(path).parent_path());
  testing::WriteFileBytes(path, testing::Counting(bytes));
}

void ExpectJobs(const ArchiveInputs& found, const std::string& base, const std::string& out,
                const std::vector<Expected>& expected) {
  EXPECT_EQ(found.usageError, "");
  ASSERT_EQ(found.jobs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].input);
    EXPECT_EQ(found.jobs[i].input, base + "/" + expected[i].input);
    EXPECT_EQ(found.jobs[i].relative, expected[i].relative);
    EXPECT_EQ(found.jobs[i].folder, out + "/" + expected[i].relative + "/");
    EXPECT_EQ(found.jobs[i].bytes, expected[i].bytes);
  }
}

// Every part of R is a real name, so FOLDER/R/ lies inside FOLDER.
void ExpectInsideDestination(const ArchiveInputs& found) {
  for (const ArchiveJob& job : found.jobs) {
    std::stringstream parts(job.relative);
    for (std::string part; std::getline(parts, part, '/');) {
      EXPECT_TRUE(part != "" && part != "." && part != "..") << job.input << " -> " << job.relative;
    }
    EXPECT_NE(job.relative.back(), '/') << job.input;
  }
}

TEST(ArchiveInputs, FolderSearchFindsFlvNamesInAnyCaseInByteOrderAndFollowsNoLinks) {
  TempDir dir;
  const std::string in = dir / "in";
  Put(in + "/B.flv", 1);
  Put(in + "/a.flv", 2);
  Put(in + "/a-b.FLV", 3);
  Put(in + "/a/x.Flv", 4);
  Put(in + "/a/deeper/y.flv", 5);
  Put(in + "/a0.flv", 6);
  Put(in + "/.flv", 7);    // only an extension: the name is kept whole
  Put(in + "/...flv", 8);  // would leave ".."
  Put(in + "/a/..flv", 9);
  Put(in + "/d.flv/z.flv", 10);  // a folder named like an FLV file is searched, not run
  Put(in + "/empty.flv", 0);
  Put(in + "/clip.flv.txt", 11);
  Put(in + "/notes.txt", 12);
  Put(in + "/flv", 13);
  fs::create_symlink("a.flv", in + "/link.flv");
  fs::create_symlink("a", in + "/linkdir");
  fs::create_symlink("missing", in + "/dangling.flv");
  ASSERT_EQ(::mkfifo((in + "/pipe.flv").c_str(), 0600), 0);

  const ArchiveInputs found = FindArchiveInputs({in}, dir / "out");
  ExpectJobs(found, in, dir / "out",
             {
                 {"...flv", "...flv", 8},
                 {".flv", ".flv", 7},
                 {"B.flv", "B", 1},
                 {"a-b.FLV", "a-b", 3},
                 {"a.flv", "a", 2},
                 {"a/..flv", "a/..flv", 9},
                 {"a/deeper/y.flv", "a/deeper/y", 5},
                 {"a/x.Flv", "a/x", 4},
                 {"a0.flv", "a0", 6},
                 {"d.flv/z.flv", "d.flv/z", 10},
                 {"empty.flv", "empty", 0},
             });
  EXPECT_TRUE(found.unreadable.empty());
  ExpectInsideDestination(found);
}

TEST(ArchiveInputs, OperandsKeepTheirOrderAndFilesAndLinksGiveTheirOwnBareName) {
  TempDir dir;
  Put(dir / "in2/k.flv", 1);
  Put(dir / "clip.bin", 2);
  Put(dir / "target.flv", 3);
  fs::create_symlink("target.flv", dir / "alias.flv");
  Put(dir / "real/r.flv", 4);
  Put(dir / "real/sub/s.flv", 5);
  fs::create_symlink("sub", dir / "real/inner");
  fs::create_symlink("real", dir / "aliasdir");

  const ArchiveInputs found = FindArchiveInputs(
      {dir / "in2/", dir / "clip.bin", dir / "missing.flv", dir / "alias.flv", dir / "aliasdir"},
      dir / "out");
  ExpectJobs(found, dir.path(), dir / "out",
             {
                 {"in2/k.flv", "k", 1},               // a trailing separator adds none
                 {"clip.bin", "clip", 2},             // any name, when given
                 {"missing.flv", "missing", 0},       // its run reports the open failure
                 {"alias.flv", "alias", 3},           // a link given is followed, named as given
                 {"aliasdir/r.flv", "r", 4},          // a linked folder given is searched ...
                 {"aliasdir/sub/s.flv", "sub/s", 5},  // ... but not the links inside it
             });
}

TEST(ArchiveInputs, TheDestinationFolderIsNeverSearchedHoweverItIsSpelt) {
  TempDir dir;
  const std::string in = dir / "in";
  Put(in + "/a.flv", 1);
  Put(in + "/out/a/audio.flv", 2);  // what a search of the destination would pick up
  fs::create_symlink("in/out", dir / "outlink");
  for (const std::string& out : {in + "/out", in + "/./out/", dir.path() + "/outlink"}) {
    SCOPED_TRACE(out);
    const ArchiveInputs found = FindArchiveInputs({in}, out);
    ASSERT_EQ(found.jobs.size(), 1u);
    EXPECT_EQ(found.jobs[0].input, in + "/a.flv");
  }
  // An INPUT that is the destination itself would yield nothing: refused, however it is spelt.
  for (const std::string& out : {in + "/out", in + "/out/", dir.path() + "/outlink"}) {
    const ArchiveInputs same = FindArchiveInputs({in, in + "/out/"}, out);
    EXPECT_EQ(same.usageError, "the destination folder '" + out + "' is the input folder '" + in +
                                   "/out/' itself, which would never be searched; choose a "
                                   "folder outside it or a new folder inside it");
    EXPECT_TRUE(same.jobs.empty());
  }
}

TEST(ArchiveInputs, TwoFilesWithOneDestinationAreRefusedNamingBoth) {
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  Put(in + "/a.flv", 1);
  Put(in + "/a.FLV", 1);
  Put(dir / "other/b.flv", 1);
  Put(dir / "b.mp4", 1);
  // The message, built by appending (GCC 12 warns wrongly about "..." + std::string chains).
  const auto clash = [&out](const std::string& a, const std::string& b, const std::string& r) {
    std::string text = "'";
    for (const std::string& piece :
         {a, "' and '"s, b, "' would both be extracted into '"s, out, "/"s, r, "/'"s}) {
      text += piece;
    }
    return text;
  };
  struct Case {
    std::vector<std::string> inputs;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{in}, clash(in + "/a.FLV", in + "/a.flv", "a")},
      {{dir / "b.mp4", dir / "other"}, clash(dir / "b.mp4", dir / "other/b.flv", "b")},
      {{dir / "other", dir / "other", in},
       clash(dir / "other/b.flv", dir / "other/b.flv", "b") + " (and 1 more such file)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindArchiveInputs(c.inputs, out).usageError, c.error);
  }
}

TEST(ArchiveInputs, OperandsThatNameNoFileAreRefusedAndNoDestinationEscapes) {
  TempDir dir;
  Put(dir / "w/x.flv", 1);
  Put(dir / "w/sub/y.flv", 1);
  Put(dir / "file.flv", 1);
  const std::string out = dir / "out";
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{}, "no input file or folder given"},
      {{"-"}, "standard input ('-') cannot be part of an archive run"},
      {{""}, "the input '' does not name a file or a folder"},
      {{dir / "missing/.."},
       "the input '" + dir / "missing/.." + "' does not name a file or a folder"},
      {{dir / "file.flv/."},
       "the input '" + dir / "file.flv/." + "' does not name a file or a folder"},
  };
  for (const auto& [inputs, error] : refused) {
    EXPECT_EQ(FindArchiveInputs(inputs, out).usageError, error);
  }
  EXPECT_EQ(FindArchiveInputs({dir / "file.flv"}, "").usageError,
            "the destination folder is empty");

  // Relative operands that climb: R comes from inside the folder searched, or the bare name.
  const fs::path before = fs::current_path();
  fs::current_path(dir / "w/sub");
  const ArchiveInputs climbing = FindArchiveInputs({"..", "../../file.flv"}, "../../out");
  fs::current_path(before);
  ExpectJobs(climbing, "..", "../../out",
             {{"sub/y.flv", "sub/y", 1}, {"x.flv", "x", 1}, {"../file.flv", "file", 1}});
  ExpectInsideDestination(climbing);
}

TEST(ArchiveInputs, WithoutExtensionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"clip.FLV", "clip"}, {"a.b.flv", "a.b"}, {".flv", ".flv"},  {"..flv", "..flv"},
      {"...flv", "...flv"}, {"clip", "clip"},   {"clip.", "clip"}, {"....flv", "..."},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(WithoutExtension(name), expected) << name;
  }
}

// Runs `body` without the right to bypass file permissions (as user nobody when run as root,
// which CI is), and returns what it printed.
std::string RunUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) {
    return body();
  }
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    return "pipe failed";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string out = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? body() : "cannot drop root";
    const ssize_t ignored = ::write(pipeFds[1], out.data(), out.size());
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

TEST(ArchiveInputs, UnreadableFoldersAreReportedOnceEachAndTheSearchGoesOn) {
  TempDir dir;
  const std::string in = dir / "in";
  Put(in + "/ok/a.flv", 1);
  Put(in + "/locked/b.flv", 1);    // can be neither listed nor searched
  Put(in + "/listonly/c.flv", 1);  // can be listed, but its entries cannot be looked at
  Put(in + "/z.flv", 1);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((in + "/locked").c_str(), 0);
  ::chmod((in + "/listonly").c_str(), 0444);

  const std::string seen = RunUnprivileged([&] {
    const ArchiveInputs found = FindArchiveInputs({in, in + "/locked"}, dir / "out");
    std::string out = found.usageError;
    for (const ArchiveJob& job : found.jobs) {
      out += "job " + job.input + "\n";
    }
    for (const UnreadableFolder& folder : found.unreadable) {
      out += "unreadable " + folder.path + ": " + folder.reason + "\n";
    }
    return out;
  });
  if (seen == "cannot drop root") {
    GTEST_SKIP() << "cannot run without the right to bypass file permissions";
  }
  // The folder given as an INPUT of its own is reported again for that INPUT.
  EXPECT_EQ(seen, "job " + in + "/ok/a.flv\njob " + in + "/z.flv\nunreadable " + in +
                      "/listonly: Permission denied\nunreadable " + in +
                      "/locked: Permission denied\nunreadable " + in +
                      "/locked: Permission denied\n");
}

}  // namespace
}  // namespace tunelift::cli
