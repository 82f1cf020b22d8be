// Graphic data files: the six printer fonts and the run-length images (.gph) that
// pages name, the page logo among them. A render reads each file once and shares
// it through its cache.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pages/raster/draw_records.h"

// A file built into the program, found when no file of that name is on disk.
struct FileResource {
  std::string_view name;
  std::span<const std::uint8_t> data;
};
// The program's built-in files (none until the program hands them over).
void set_file_resources(std::span<const FileResource> resources);

inline constexpr const char* kGraphicFolder = "C:\\GRAPHIC\\";
inline constexpr const char* kProgramFolder = "C:\\PROGRAMS\\";
// The largest graphic file read: a full page of single-pixel runs.
inline constexpr std::size_t kMaxGraphicFile = 16u << 20;

// Points the stream at the named file: 1 when found, 0 when not. Looked up, the
// name compared without regard to case, in the render's cache, in C:\GRAPHIC\, in
// the program folder and among the built-in files. The name comes from page files
// and must be one plain file name.
int open_graphic_file(PageRender& render, ReadStream& stream, std::string_view name);
