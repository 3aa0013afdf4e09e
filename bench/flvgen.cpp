// tunelift-flvgen: makes a large FLV file for the benchmark out of a short real one.
//
//   tunelift-flvgen SOURCE.flv SIZE OUTPUT.flv
//
// Writes the header and the script tags of SOURCE once, then its audio and video tags over and
// over, each pass shifted by the length of the source, until the next tag would take the file
// past SIZE bytes. The timeline is placed so that it passes 2^24 ms, where the timestamp's
// extension byte comes into use.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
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

}  // namespace

int main(int argc, char** argv) {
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
