/*
 * Supplies the default WritePieces: each nonempty piece goes through Write in turn, stopping at
 * the first short write.
 */
#include "platform/FileSystem.h"

namespace tunelift::platform {

std::size_t FileSystem::WritePieces(FileHandle handle, std::span<const WritePiece> pieces) {
  std::size_t done = 0;
  for (const WritePiece& piece : pieces) {
    const std::size_t put = piece.size == 0 ? 0 : Write(handle, piece.data, piece.size);
    done += put;
    if (put != piece.size) {
      break;
    }
  }
  return done;
}

}  // namespace tunelift::platform
