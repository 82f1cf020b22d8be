// Reading graphic data held in memory as a file is read: a read never passes the
// end, and says how many whole items it copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/raster/draw_records.h"

// Copies at most size x count bytes from the position (fewer at the end, none at
// or past it), moves the position on and returns the number of whole items copied.
std::size_t read_stream(void* buffer, std::size_t size, std::size_t count, ReadStream& stream);
void seek_stream(ReadStream& stream, std::uint32_t position);
// One byte, or -1 at the end.
int read_stream_byte(ReadStream& stream);
