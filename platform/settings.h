// Host configuration: <root>/host.ini, read with inih. It names the drive folders,
// the COM port devices, the DIO back-end and the printer, and keeps the program's
// registry values (the print settings). An environment variable Q7_<SECTION>_<KEY>
// (upper case, other characters as '_') overrides one entry, which tests and demos
// use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

std::optional<std::string> setting(std::string_view section, std::string_view key);
std::string setting_or(std::string_view section, std::string_view key, std::string_view fallback);
long setting_int(std::string_view section, std::string_view key, long fallback);

// Sets one value in memory for this run (tests); host.ini is not written.
void set_setting(std::string_view section, std::string_view key, std::string_view value);

// Forgets what was read so that the next lookup reads host.ini again.
void reload_settings();

// Why host.ini could not be taken whole, in a sentence for the operator, or empty.
// A missing file is no problem: every setting has its default. A file that cannot
// be read, or a line that is no setting, is one: a lost drive or COM port entry
// would send the instrument's data or its module link somewhere else unseen.
std::string settings_problem();

// Name of the environment variable that overrides a setting.
std::string setting_env_name(std::string_view section, std::string_view key);

}  // namespace host
