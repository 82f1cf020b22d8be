/*
 * Reads from memory through a moving position; seek_stream accepts any position, and the reads
 * check it.
 */
#include "pages/render/read_stream.h"

#include <algorithm>
#include <cstring>

std::size_t read_stream(void* buffer, std::size_t size, std::size_t count, ReadStream& stream) {
  if (size == 0 || count == 0 || stream.position >= stream.length) return 0;
  const std::size_t left = stream.length - stream.position;
  // Dividing avoids an overflow in size * count. With 10 bytes left, 3 items of 4 copy all 10
  // bytes and count as 2.
  const std::size_t wanted = count > left / size ? left : size * count;
  const std::size_t n = std::min(wanted, left);
  std::memcpy(buffer, stream.data + stream.position, n);
  stream.position += static_cast<std::uint32_t>(n);
  return n / size;
}

void seek_stream(ReadStream& stream, std::uint32_t position) { stream.position = position; }

int read_stream_byte(ReadStream& stream) {
  if (stream.position >= stream.length) return -1;
  return stream.data[stream.position++];
}
