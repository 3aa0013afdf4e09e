// tunelift-flvgen: makes a large FLV file for the benchmark out of a short real one.
//
//   tunelift-flvgen SOURCE.flv SIZE OUTPUT.flv
//
// Writes the header and the script tags of SOURCE once, then its audio and video tags over and
// over, each pass shifted by the length of the source, until the next tag would take the file
// past SIZE bytes. The timeline is placed so that it passes 2^24 ms, where the timestamp's
// extension byte comes into use.
//
//   tunelift-flvgen --damage COUNT SHORTEST LONGEST INPUT.flv OUTPUT.flv
//   tunelift-flvgen --random LENGTH INPUT.flv OUTPUT.flv
//
// Copies INPUT with damage: COUNT stretches of SHORTEST to LONGEST bytes spread evenly over the
// file, in turn zeroed, deleted, inserted (random bytes) and overwritten (random bytes); or one
// stretch of LENGTH random bytes over the middle of the file. The same arguments always give
// the same file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/ByteOrder.h"

namespace {

using tunelift::AppendBigEndian;
using tunelift::LoadBigEndian;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kExtensionStart = std::int64_t{1} << 24;  // ms

struct Tag {
  std::uint8_t type;
  std::int64_t timestamp;
  Bytes body;
};

// H.264's end-of-sequence tag: video (9), codec id 7, AVC packet type 2.
bool IsEndOfSequence(const Tag& tag) {
  return tag.type == 9 && tag.body.size() >= 2 && (tag.body[0] & 0x0F) == 7 && tag.body[1] == 2;
}

void AppendTag(Bytes& out, const Tag& tag, std::int64_t timestamp) {
  const auto time = static_cast<std::uint32_t>(timestamp);
  out.push_back(tag.type);
  AppendBigEndian(out, static_cast<std::uint32_t>(tag.body.size()), 3);
  AppendBigEndian(out, time & 0xFFFFFF, 3);
  out.push_back(static_cast<std::uint8_t>(time >> 24));
  AppendBigEndian(out, 0, 3);
  out.insert(out.end(), tag.body.begin(), tag.body.end());
  AppendBigEndian(out, static_cast<std::uint32_t>(11 + tag.body.size()), 4);
}

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "tunelift-flvgen: %s\n", text.c_str());
  std::exit(1);
}

// Milliseconds between two passes: the span of the source plus one frame of its slowest stream.
std::int64_t PassLength(const std::vector<Tag>& tags) {
  std::int64_t first = tags.front().timestamp;
  std::int64_t last = first;
  std::int64_t step = 1;
  for (const std::uint8_t type : {std::uint8_t{8}, std::uint8_t{9}}) {
    std::optional<std::int64_t> begin, end;
    std::int64_t count = 0;
    for (const Tag& tag : tags) {
      if (tag.type == type) {
        begin = begin.value_or(tag.timestamp);
        end = tag.timestamp;
        ++count;
      }
    }
    if (count > 1) {
      step = std::max(step, (*end - *begin + count - 2) / (count - 1));
    }
  }
  for (const Tag& tag : tags) {
    first = std::min(first, tag.timestamp);
    last = std::max(last, tag.timestamp);
  }
  return last - first + step;
}

// One damaged stretch of a copy: at `at` of the input, `erase` bytes give way to `put` bytes,
// zeros or random ones.
struct Damage {
  std::int64_t at;
  std::int64_t erase;
  std::int64_t put;
  bool random;
};

// Copies `input` to `output` with the damage applied (sorted, apart from each other).
void CopyDamaged(const char* input, const char* output, const std::vector<Damage>& damage) {
  std::FILE* in = std::fopen(input, "rb");
  std::FILE* out = std::fopen(output, "wb");
  if (in == nullptr || out == nullptr) {
    Fail(std::string("cannot copy ") + input + " to " + output);
  }
  std::mt19937_64 random(20261213);
  Bytes buffer(1 << 20);
  std::int64_t position = 0;
  const auto copy = [&](std::int64_t count, bool keep) {
    while (count > 0) {
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
      const std::size_t got = std::fread(buffer.data(), 1, piece, in);
      if (keep && std::fwrite(buffer.data(), 1, got, out) != got) {
        Fail(std::string("cannot write ") + output);
      }
      position += static_cast<std::int64_t>(got);
      count -= static_cast<std::int64_t>(got);
      if (got < piece) {
        break;
      }
    }
  };
  for (const Damage& d : damage) {
    copy(d.at - position, true);
    copy(d.erase, false);
    Bytes put(static_cast<std::size_t>(d.put), 0);
    if (d.random) {
      for (std::uint8_t& b : put) {
        b = static_cast<std::uint8_t>(random());
      }
    }
    if (std::fwrite(put.data(), 1, put.size(), out) != put.size()) {
      Fail(std::string("cannot write ") + output);
    }
  }
  copy(std::numeric_limits<std::int64_t>::max(), true);
  if (std::fclose(in) != 0 || std::fclose(out) != 0) {
    Fail(std::string("cannot write ") + output);
  }
}

std::int64_t FileSize(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    Fail(std::string("cannot read ") + path);
  }
  return static_cast<std::int64_t>(in.tellg());
}

int Damaged(int argc, char** argv) {
  const std::string mode = argv[1];
  std::vector<Damage> damage;
  if (mode == "--damage" && argc == 7) {
    const std::int64_t count = std::strtoll(argv[2], nullptr, 10);
    const std::int64_t shortest = std::strtoll(argv[3], nullptr, 10);
    const std::int64_t longest = std::strtoll(argv[4], nullptr, 10);
    const std::int64_t size = FileSize(argv[5]);
    if (count < 1 || shortest < 1 || longest < shortest || count * 2 * longest > size) {
      Fail("the damage does not fit into the file");
    }
    std::mt19937_64 random(static_cast<std::uint64_t>(count));
    std::uniform_int_distribution<std::int64_t> length(shortest, longest);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t at = size * (2 * i + 1) / (2 * count);
      const std::int64_t n = length(random);
      switch (i % 4) {
        case 0:
          damage.push_back({at, n, n, false});  // zeroed
          break;
        case 1:
          damage.push_back({at, n, 0, false});  // deleted
          break;
        case 2:
          damage.push_back({at, 0, n, true});  // inserted
          break;
        default:
          damage.push_back({at, n, n, true});  // overwritten
          break;
      }
    }
    CopyDamaged(argv[5], argv[6], damage);
  } else if (mode == "--random" && argc == 5) {
    const std::int64_t length = std::strtoll(argv[2], nullptr, 10);
    const std::int64_t size = FileSize(argv[3]);
    if (length < 1 || length > size) {
      Fail("the stretch does not fit into the file");
    }
    damage.push_back({(size - length) / 2, length, length, true});
    CopyDamaged(argv[3], argv[4], damage);
  } else {
    Fail(
        "usage: tunelift-flvgen --damage COUNT SHORTEST LONGEST INPUT.flv OUTPUT.flv | --random "
        "LENGTH INPUT.flv OUTPUT.flv");
  }
  std::int64_t bytes = 0;
  for (const Damage& d : damage) {
    bytes += std::max(d.erase, d.put);
  }
  std::printf("%s: %zu damaged stretches, %lld bytes\n", argv[argc - 1], damage.size(),
              static_cast<long long>(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    return Damaged(argc, argv);
  }
  if (argc != 4) {
    Fail("usage: tunelift-flvgen SOURCE.flv SIZE OUTPUT.flv");
  }
  std::ifstream in(argv[1], std::ios::binary);
  const Bytes source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::int64_t target = std::strtoll(argv[2], nullptr, 10);
  if (source.size() < 13 || std::memcmp(source.data(), "FLV", 3) != 0) {
    Fail(std::string(argv[1]) + " is not an FLV file");
  }

  const std::size_t dataOffset = LoadBigEndian(source.data() + 5, 4);
  Bytes out(source.begin(), source.begin() + static_cast<long>(dataOffset) + 4);
  std::vector<Tag> media;
  std::vector<Tag> ends;  // end-of-sequence tags, for the end of the file
  for (std::size_t pos = dataOffset + 4; pos + 11 <= source.size();) {
    const std::uint8_t* h = source.data() + pos;
    const std::size_t size = LoadBigEndian(h + 1, 3);
    if (pos + 11 + size > source.size()) {
      break;
    }
    Tag tag{h[0], std::int64_t{h[7]} << 24 | LoadBigEndian(h + 4, 3),
            Bytes(h + 11, h + 11 + static_cast<long>(size))};
    pos += 11 + size + 4;
    if (IsEndOfSequence(tag)) {
      ends.push_back(std::move(tag));
    } else if (tag.type == 8 || tag.type == 9) {
      media.push_back(std::move(tag));
    } else {
      AppendTag(out, tag, tag.timestamp);
    }
  }
  if (media.empty()) {
    Fail(std::string(argv[1]) + " has no audio or video tags");
  }

  std::int64_t passBytes = 0;
  for (const Tag& tag : media) {
    passBytes += 15 + static_cast<std::int64_t>(tag.body.size());
  }
  std::int64_t endBytes = 0;
  for (const Tag& tag : ends) {
    endBytes += 15 + static_cast<std::int64_t>(tag.body.size());
  }
  const std::int64_t passTarget = target - endBytes;  // room for the end-of-sequence tags
  const std::int64_t pass = PassLength(media);
  const std::int64_t passes = std::max<std::int64_t>(1, passTarget / passBytes);
  // Centre the timeline on 2^24 ms when it is too short to pass it from zero.
  const std::int64_t span = passes * pass;
  const std::int64_t start = span > kExtensionStart ? 0 : kExtensionStart - span / 2;

  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) {
    Fail(std::string("cannot create ") + argv[3]);
  }
  std::int64_t written = static_cast<std::int64_t>(out.size());
  std::int64_t tags = 0;
  std::int64_t lastTime = start;
  std::int64_t lastVideoTime = start;
  Bytes block;
  for (std::int64_t i = 0;; ++i) {
    block.clear();
    bool full = false;
    for (const Tag& tag : media) {
      const std::int64_t size = 15 + static_cast<std::int64_t>(tag.body.size());
      if (written + size > passTarget) {
        full = true;
        break;
      }
      lastTime = start + i * pass + tag.timestamp - media.front().timestamp;
      if (tag.type == 9) {
        lastVideoTime = lastTime;
      }
      AppendTag(block, tag, lastTime);
      written += size;
      ++tags;
    }
    if (i == 0) {
      block.insert(block.begin(), out.begin(), out.end());
    }
    if (full) {
      for (const Tag& tag : ends) {
        AppendTag(block, tag, lastVideoTime);
        written += 15 + static_cast<std::int64_t>(tag.body.size());
        ++tags;
      }
    }
    if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
      Fail(std::string("cannot write ") + argv[3]);
    }
    if (full) {
      break;
    }
  }
  if (std::fclose(file) != 0) {
    Fail(std::string("cannot write ") + argv[3]);
  }
  std::printf("%s: %lld bytes, %lld audio and video tags, %lld ms to %lld ms\n", argv[3],
              static_cast<long long>(written), static_cast<long long>(tags),
              static_cast<long long>(start), static_cast<long long>(lastTime));
  return 0;
}
