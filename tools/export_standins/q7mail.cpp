// The mail sender of the demo: `q7mail --to ADDRESS [--from ADDRESS]
// [--outbox FOLDER] [--fail]` sends the mail text c:\smtp\text as one message,
// written as <n>.eml into the outbox (a DOS folder of the instrument, default
// c:\smtp\outbox), prints what it did into c:\smtp\out and empties the mail text
// once sent. With --fail (or Q7MAIL_FAIL=1) it reports a refused connection,
// keeps the text and exits 1. Drives are found as the instrument finds them
// (Q7_ROOT and host.ini).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

void report(const std::string& text) { host::write_file_atomic(host::host_path("c:\\smtp\\out"), bytes_of(text)); }

std::string next_message_name(const std::string& outbox_dos) {
  long largest = 0;
  for (const host::DirEntry& e : host::find_entries(outbox_dos + "\\*.eml")) largest = std::max(largest, std::atol(e.name.c_str()));
  return std::to_string(largest + 1) + ".eml";
}

std::string rfc_date(std::time_t t) {
  char text[64];
  std::tm tm {};
  gmtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string to, from = "Vascular Instrument <instrument@demo.invalid>", outbox = "c:\\smtp\\outbox";
  bool fail = false;
  if (const char* f = std::getenv("Q7MAIL_FAIL"); f && std::string(f) == "1") fail = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--to" && i + 1 < argc) to = argv[++i];
    else if (a == "--from" && i + 1 < argc) from = argv[++i];
    else if (a == "--outbox" && i + 1 < argc) outbox = argv[++i];
    else if (a == "--fail") fail = true;
    else {
      std::fprintf(stderr, "usage: q7mail --to ADDRESS [--from ADDRESS] [--outbox FOLDER] [--fail]\n");
      return 2;
    }
  }
  while (!outbox.empty() && outbox.back() == '\\') outbox.pop_back();
  if (to.empty()) {
    report("q7mail: no recipient given\n");
    return 2;
  }
  if (fail) {
    report("Connecting to the mail server...\nThe mail server refused the connection.\n");
    return 1;
  }
  const std::string text_path = host::host_path("c:\\smtp\\text");
  const auto text = host::read_file(text_path);
  if (!text || text->empty()) {
    report("No mail to send.\n");
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  std::string message = "From: " + from + "\r\nTo: " + to + "\r\nSubject: Vascular study pages\r\nDate: " +
                        rfc_date(now) + "\r\nMessage-ID: <" + std::to_string(now) + "." + std::to_string(::getpid()) +
                        "@q7mail.invalid>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  message.append(text->begin(), text->end());
  host::make_dirs(host::host_path(outbox));
  const std::string name = next_message_name(outbox);
  if (host::write_file_atomic(host::host_path(outbox + "\\" + name), bytes_of(message)) != 0) {
    report("q7mail: the message cannot be written to the outbox.\n");
    return 1;
  }
  host::write_file_atomic(text_path, Bytes {});
  report("Sending to " + to + "\nQueued 1 message (" + std::to_string(message.size()) + " bytes) as " + name + "\n");
  return 0;
}
