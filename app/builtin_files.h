// The files built into q7win in place of program resources: the six printer
// fonts and the page logo, made by the build (tools/print_assets).
#pragma once

#include <span>

#include "pages/render/graphic_files.h"

std::span<const FileResource> builtin_files();
