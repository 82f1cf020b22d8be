// VelmMWL: the worklist query program the DICOMMWL screen runs as
// C:\PROGRAMS\VelmMWL.exe <button id> <query.err> <value 0> .. <value 9>.
// C:\PROGRAMS\VelmMWL.ini names the worklist server and, per button, which
// worklist keys the values fill. The query is dcmtk's findscu, the answers are
// read through dcmdump, both started with argument vectors. Each entry leaves
// C:\TEMP\<nnn>.scr, .inf, .imp and .exp; a failure leaves query.err records and
// status 1, the first naming the cause. What it is doing goes to standard output
// as it goes (the worklist screen shows it while the query runs), the query
// tool's own messages among it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <ini.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tools/velmmwl/worklist_answer.h"

extern char** environ;

namespace {

constexpr const char* kIniPath = "C:\\PROGRAMS\\VelmMWL.ini";
constexpr const char* kTempFolder = "C:\\TEMP\\";
constexpr int kMaxEntries = 50;
constexpr int kValueCount = 10;

struct Config {
  std::string host = "127.0.0.1";
  std::string port = "104";
  std::string called_ae = "WORKLIST";
  std::string calling_ae = "VELMORA";
  int timeout_s = 10;
  std::string findscu = "findscu";
  std::string dcmdump = "dcmdump";
  // The settings of a button stay in file order, so when two lines lead to the same worklist key,
  // the later one wins in main.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> buttons;  // section -> key, setting
};

// Returning 1 tells inih to go on, so unknown names and sections are passed over without an error.
// A timeout that does not start with a number reads as 0 and is raised to 1 second.
int on_ini(void* user, const char* section, const char* name, const char* value) {
  Config& c = *static_cast<Config*>(user);
  const std::string s = section;
  const std::string n = name;
  if (s == "peer") {
    if (n == "host") c.host = value;
    else if (n == "port") c.port = value;
    else if (n == "called_ae") c.called_ae = value;
    else if (n == "calling_ae") c.calling_ae = value;
    else if (n == "timeout") c.timeout_s = std::clamp(std::atoi(value), 1, 600);
    else if (n == "findscu") c.findscu = value;
    else if (n == "dcmdump") c.dcmdump = value;
    return 1;
  }
  if (s.rfind("button", 0) == 0) c.buttons[s].emplace_back(n, value);
  return 1;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// A program's standard output (an argument vector, no shell), or nothing.
std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  // argv must hold at least the program name. Output is given back only if the program ended with
  // status 0; what a failing program wrote before that is dropped.
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  // End of file comes only when no write end of the pipe is open, so this process had to close its
  // own first. All output is read before waitpid, because a program blocked on a full pipe would
  // not end.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// A program name as the settings give it, found on PATH when it has no folder.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    // An empty PATH entry is passed over, not taken as the current folder.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Without the flush, lines written to a pipe would wait in the buffer and the screen would not
  // follow the query.
  std::fflush(stdout);
}

int write_text(const std::string& dos_path, const std::string& bytes) {
  return host::write_file_atomic(host::host_path(dos_path),
                                 std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The files of an earlier run: three digits and one of our extensions.
void remove_previous_results() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(host::host_path(kTempFolder), ec)) {
    // Lower case serves the comparison only: 007.INF is matched as 007.inf but removed under its
    // own name.
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() != 7 || name[3] != '.') continue;
    if (!std::all_of(name.begin(), name.begin() + 3, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    const std::string ext = name.substr(4);
    if (ext == "scr" || ext == "inf" || ext == "imp" || ext == "exp") std::filesystem::remove(e.path(), ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmmwl <button id> <query.err> [value 0 .. value 9]\n");
    return 2;
  }
  const std::string button = argv[1];
  const std::string err_path = argv[2];
  std::vector<std::string> values(kValueCount);
  for (int i = 0; i < kValueCount && 3 + i < argc; ++i) values[static_cast<std::size_t>(i)] = argv[3 + i];
  // Failures after the argument check return through here, with main's exit status as the result.
  // The reason takes one record and is cut to fit it; the detail may spread over several.
  auto fail = [&](const std::string& reason, const std::string& detail = "") {
    std::string records = velmmwl::error_record(reason);
    if (!detail.empty()) records += velmmwl::error_records(detail);
    write_text(err_path, records);
    say(reason);
    return 1;
  };

  Config config;
  // inih also returns non-zero for a line it cannot parse, so a malformed file ends here too.
  if (ini_parse(host::host_path(kIniPath).c_str(), on_ini, &config) != 0)
    return fail(std::string("Cannot read ") + kIniPath);
  const auto section = config.buttons.find("button" + button);
  if (section == config.buttons.end()) return fail("Button " + button + " is not configured in VelmMWL.ini");

  // Return keys first, then the button's matching keys over them.
  std::map<std::string, std::string> keys = {
      {"0008,0050", ""}, {"0008,0090", ""}, {"0010,0010", ""}, {"0010,0020", ""}, {"0010,0030", ""},
      {"0010,0040", ""}, {"0020,000D", ""}, {"0032,1060", ""}, {"0040,0100[0].0040,0002", ""},
      {"0040,0100[0].0040,0007", ""},
  };
  for (const auto& [name, setting] : section->second) {
    const std::string path = velmmwl::key_path(name);
    if (path.empty()) return fail("Unknown worklist key " + name);
    std::string value;
    if (setting == "today") {
      value = today();
    } else if (setting.size() >= 6 && setting.rfind("input", 0) == 0 && std::isdigit(static_cast<unsigned char>(setting[5]))) {
      // A single digit follows "input", so the index stays within the ten values. "input3*" takes
      // value 3 and appends '*'; "input12" has a seventh character other than '*' and is refused.
      value = values[static_cast<std::size_t>(setting[5] - '0')];
      if (setting.size() == 7 && setting[6] == '*') value += '*';
      else if (setting.size() != 6) return fail("Bad setting " + name + "=" + setting);
    } else {
      return fail("Bad setting " + name + "=" + setting);
    }
    // A key with an empty value is returned by the server without being matched on. The button's
    // value replaces such an entry, or adds a key the list above does not have, such as Modality.
    keys[path] = value;
  }

  // mkdtemp writes the final name into this array, so it must be writable and must outlive folder,
  // which points into it. Once the folder exists, each return has to remove it first.
  char folder_template[] = "/tmp/velmmwl.XXXXXX";
  const char* folder = ::mkdtemp(folder_template);
  if (!folder) return fail("Cannot make a work folder");
  const std::string timeout = std::to_string(config.timeout_s);
  // One number bounds the connection (-to), the association (-ta) and the message exchange (-td).
  // -X with -od makes findscu write each answer to a file of its own in the work folder.
  std::vector<std::string> query = {program_path(config.findscu), "-W", "-to", timeout, "-ta", timeout, "-td", timeout,
                                    "-aet", config.calling_ae, "-aec", config.called_ae, "-X", "-od", folder,
                                    config.host, config.port};
  for (const auto& [path, value] : keys) {
    query.push_back("-k");
    query.push_back(path + "=" + value);
  }
  const std::string peer = config.host + ":" + config.port;
  say("Querying " + config.called_ae + " at " + peer + "...");
  // The tool's messages are shown as they come and kept (their end) for the cause.
  constexpr std::size_t kKeptMessages = 4096;
  std::string messages;
  const auto relay = [&](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    messages += text;
    // Cutting at the front keeps the newest text, which last_error_line needs: at 5000 bytes the
    // first 904 go.
    if (messages.size() > kKeptMessages) messages.erase(0, messages.size() - kKeptMessages);
  };
  // The outer limit leaves room for the three waits given to findscu plus 5 seconds, in
  // milliseconds: a timeout of 10 gives 35000.
  const int rc = host::run_program_watched(query, {}, (3 * config.timeout_s + 5) * 1000, relay);
  std::vector<std::filesystem::path> answers;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("rsp", 0) == 0) answers.push_back(e.path());
  // A directory is read in no particular order; sorting by name gives the entries a stable
  // numbering.
  std::sort(answers.begin(), answers.end());
  if (rc != 0) {
    std::filesystem::remove_all(folder, ec);
    if (rc == host::kProgramTimedOut) return fail("Worklist query failed: timed out (" + peer + ")");
    if (rc == -1) return fail("Cannot start " + config.findscu);
    const std::string cause = velmmwl::query_failure_cause(messages);
    const std::string detail = velmmwl::last_error_line(messages);
    // The cause is empty only when the messages held no error line either, so the exit status is
    // what remains to report. Otherwise the cause may itself be the last error line, and the
    // detail is then left out so that it does not show twice.
    if (cause.empty())
      return fail("Worklist query failed (" + peer + ", status " + std::to_string(rc) + ")", detail);
    return fail("Worklist query failed: " + cause + " (" + peer + ")", detail == cause ? "" : detail);
  }

  // Waits until the query has succeeded, so a failed one leaves the earlier results in place.
  // Without this step a shorter list would keep old entries: 12 entries followed by 3 would leave
  // 004 to 012 behind.
  remove_previous_results();
  int n = 0;
  for (const auto& answer : answers) {
    if (n == kMaxEntries) break;
    const auto dump = output_of({program_path(config.dcmdump), "-q", answer.string()});
    if (!dump) continue;
    const velmmwl::WorklistAnswer a = velmmwl::read_answer(*dump);
    char stem[16];
    // n goes up only after a dump was read, so a skipped answer leaves no gap in the file numbers
    // and does not count towards kMaxEntries.
    std::snprintf(stem, sizeof stem, "%03d", ++n);
    const std::string base = std::string(kTempFolder) + stem;
    const auto imp = velmmwl::imp_records(a);
    // The writes run in this order and stop at the first failure. The .scr comes last, so an
    // entry's list line appears only once its other files are written.
    if (write_text(base + ".inf", velmmwl::inf_records(a)) != 0 ||
        host::write_file_atomic(host::host_path(base + ".imp"), imp) != 0 ||
        write_text(base + ".exp", velmmwl::exp_text(a)) != 0 || write_text(base + ".scr", velmmwl::scr_line(a)) != 0) {
      std::filesystem::remove_all(folder, ec);
      return fail("Cannot write the results in C:\\TEMP");
    }
  }
  std::filesystem::remove_all(folder, ec);
  // An empty worklist is a success: it says "0 entries found" and ends with status 0.
  say(std::to_string(n) + (n == 1 ? " entry" : " entries") + " found");
  return 0;
}
