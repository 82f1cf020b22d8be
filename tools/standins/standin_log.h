// What the stand-ins share: the folder they were started from, their log there,
// and a number read from a file there.
#pragma once

#include <optional>
#include <string>

std::string standin_folder();
void append_standin_log(const std::string& name, const std::string& line);
std::optional<int> standin_number(const std::string& name);
