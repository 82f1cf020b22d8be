// The archive search's pattern match. Not the file-name match of the host layer:
// a pattern without '*' matches every text that begins with it, and a segment
// after '*' is searched for rather than anchored.
#pragma once

#include <string_view>

// Case-insensitive: '?' matches one character; '*' at the end matches the rest;
// '*' before a segment finds the segment's first occurrence in the rest of the
// text (at the end of the pattern, the occurrence must end the text); two '*' in
// a row act as one. When the pattern runs out first the result is true; when the
// text runs out first, the rest of the pattern must be '*' only.
bool wildcard_match(std::string_view text, std::string_view pattern);
