/*
 * Resolves a graphic name to a stream over bytes that the render keeps. A name met for the first
 * time is looked for on disk, then among the built-in resources, and what is found joins the
 * render's cache, which serves later requests. Streams point into that memory without owning it,
 * so none may be read after release_graphic_files empties the cache.
 */
#include "pages/render/graphic_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "pages/raster/render_hooks.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

std::span<const FileResource> g_resources;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const FileResource* find_resource(std::string_view name) {
  for (const FileResource& r : g_resources)
    if (same_name(r.name, name)) return &r;
  return nullptr;
}

// The file from disk, in the graphic folder or beside the program; false when it
// is in neither.
bool read_from_disk(std::string_view name, std::vector<std::uint8_t>& out) {
  // A file that exists but cannot be read does not end the search; the next folder is still tried.
  for (const char* folder : {kGraphicFolder, kProgramFolder}) {
    const std::string path = host::host_path(std::string(folder) + std::string(name));
    if (!host::is_file(path)) continue;
    if (auto bytes = host::read_file(path, kMaxGraphicFile)) {
      out = std::move(*bytes);
      return true;
    }
  }
  return false;
}

}  // namespace

void set_file_resources(std::span<const FileResource> resources) { g_resources = resources; }

int open_graphic_file(PageRender& render, ReadStream& stream, std::string_view name) {
  stream = {};
  for (const CachedGraphic& g : render.graphics)
    if (same_name(g.name, name)) {
      stream = {g.data, 0, g.length};
      return 1;
    }
  if (!host::is_plain_component(name)) return 0;
  CachedGraphic g;
  g.name = std::string(name);
  if (read_from_disk(name, g.bytes)) {
    g.data = g.bytes.data();
    g.length = static_cast<std::uint32_t>(g.bytes.size());
  } else if (const FileResource* r = find_resource(name)) {
    g.data = r->data.data();
    g.length = static_cast<std::uint32_t>(std::min<std::size_t>(r->data.size(), kMaxGraphicFile));
  } else {
    return 0;
  }
  // Moving the entry keeps g.data valid, because a moved vector hands over its heap block; a copy
  // would leave the pointer aimed at the old one.
  render.graphics.push_back(std::move(g));
  const CachedGraphic& added = render.graphics.back();
  stream = {added.data, 0, added.length};
  return 1;
}

void release_graphic_files(PageRender& render) {
  render.graphics.clear();
  render.graphics.shrink_to_fit();
}
