/*
 * Reads button definitions, BUTTON tags that enclose USERINPUT tags with prompt text, into an
 * ImportButtonSet. load_import_buttons calls parse_import_button until it returns null; the parser
 * steps through the file by character and hands over to read_tag at each "<" it acts on, which
 * collects the tag and checks its attributes. Faulty markup does not end the load: it is reported
 * as an 80-byte record in import.err and reading goes on. The regex functions keep the last
 * pattern and match as shared state, so results have to be taken out before the next compile or
 * match.
 */
#include "exchange/worklist/import_buttons.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "exchange/worklist/regex.h"
#include "platform/paths.h"
#include "kit/folder_guard.h"

namespace {

constexpr std::size_t kTagMax = 255;
constexpr std::size_t kTagNameMax = 63;
constexpr std::size_t kRecordSize = 80;
// An octal escape takes at most three digits, so the name after it is not absorbed. The prefix is
// 21 characters long, which leaves 59 of a record for the message.
constexpr const char* kWarningPrefix = "Warning\263impbtns.dat: ";
constexpr const char* kButtonsFile = "C:\\PROGRAMS\\impbtns.dat";

// The program's patterns.
constexpr const char* kTagNamePattern = "^[ \t]*\\([^ \t]+\\)[ \t]*";
// Group 2 takes just the first character of the value. read_attributes uses it to choose between
// the quoted and the bare pattern, then reads the whole value from that same place.
constexpr const char* kAttributePattern = "\\([^ \t=]+\\)[ \t]*=[ \t]*\\([^ \t]\\)";
constexpr const char* kQuotedPattern = "\"\\([^\"]*\\)\"";
constexpr const char* kBarePattern = "\\([^ \t>]+\\)";
constexpr const char* kDigitPattern = "^[0-9]$";
constexpr const char* kNumberPattern = "^[0-9]+$";
constexpr const char* kDigitsPattern = "[0-9]+";

// The groups of this match stay available to group() and the get_regex calls. They point into
// `text`, so the caller must keep that string alive and unchanged while using them.
bool matches(const char* pattern, const std::string& text) {
  compile_regex(pattern);
  return re_exec(text.c_str()) == 1;
}

std::string group(int n) {
  const char* start = get_regex_group_start(n);
  return start ? std::string(start, static_cast<std::size_t>(get_regex_group_length(n))) : std::string();
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values, which a plain char above 127 can be; hence the
    // unsigned casts.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::toupper(x) != std::toupper(y)) return false;
  }
  return true;
}

// A value's leading number, held within 32 bits whatever the file says.
std::int32_t leading_number(const std::string& value) {
  errno = 0;
  // strtoll stops at the limits of long long, so even a very long run of digits is then clamped:
  // "99999999999" gives 2147483647. Text without a leading number gives 0.
  const long long n = std::strtoll(value.c_str(), nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(n);
}

// Warnings are written as records, never through a format: the message may hold
// text from the file.
class Warnings {
 public:
  explicit Warnings(std::FILE* file) : file_(file) {}
  void add(std::string_view message) const {
    if (!file_) return;
    std::string text = kWarningPrefix;
    // The message gets what the prefix leaves of the record. The duplicate USERINPUT warning, for
    // one, is cut after "using the".
    text += message.substr(0, kRecordSize - text.size());
    const std::string record = import_err_record(text);
    std::fwrite(record.data(), 1, record.size(), file_);
  }

 private:
  std::FILE* file_;
};

enum class TagKind { kInvalid, kButton, kEndButton, kUserInput, kEndUserInput, kOther };

// One tag with the attributes it gave; what each kind may carry was checked.
struct Tag {
  TagKind kind = TagKind::kInvalid;
  // -1 means that no acceptable ID was given. The optional fields tell "not given" from a given
  // value, so that start_button and start_input can fill in the defaults.
  int id = -1;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<std::int32_t> auto_minutes;
  std::optional<int> maxlength;
  std::optional<std::string> disallow;
  std::optional<std::string> default_value;
  std::optional<bool> required;
};

TagKind kind_of(std::string_view name) {
  if (same_text(name, "BUTTON")) return TagKind::kButton;
  if (same_text(name, "/BUTTON")) return TagKind::kEndButton;
  if (same_text(name, "USERINPUT")) return TagKind::kUserInput;
  if (same_text(name, "/USERINPUT")) return TagKind::kEndUserInput;
  return TagKind::kOther;
}

std::optional<bool> truth(const std::string& value) {
  if (same_text(value, "TRUE")) return true;
  if (same_text(value, "FALSE")) return false;
  return std::nullopt;
}

// Needs a non-empty value, since ID and AUTO look at value[0]. A repeated attribute overwrites the
// earlier one. A rejected value leaves the field as it was, except that a bad ENABLED or REQUIRED
// clears it, so the default applies.
void apply_attribute(Tag& tag, const std::string& name, const std::string& value, const Warnings& warn) {
  const bool button = tag.kind == TagKind::kButton;
  const bool input = tag.kind == TagKind::kUserInput;
  if (same_text(name, "ID")) {
    if (!button && !input) return warn.add("Invalid attribute (ID) for this tag.");
    // A single digit also bounds a USERINPUT ID to 0 to 9, which parse_import_button uses directly
    // as an index into button->inputs.
    if (!matches(kDigitPattern, value)) return warn.add("ID values are limited to single digit numbers");
    const int id = value[0] - '0';
    if (button && (id < 1 || id > kImportButtonCount))
      return warn.add("Invalid BUTTON ID, must be between 1 and 3 inclusive.");
    tag.id = id;
  } else if (same_text(name, "TEXT")) {
    if (!button) return warn.add("Invalid attribute (TEXT) for this tag.");
    tag.text = value;
  } else if (same_text(name, "ENABLED")) {
    if (!button) return warn.add("Invalid attribute (ENABLED) for tag, BUTTON tag expected.");
    tag.enabled = truth(value);
    if (!tag.enabled) warn.add("Invalid value for ENABLED. Expected TRUE or FALSE.");
  } else if (same_text(name, "AUTO")) {
    if (!button) return warn.add("Invalid attribute (AUTO) for this tag.");
    // The sign is taken off for the digit check alone; the number is read from the full value, so
    // "-5" is stored as -5. A lone "+" leaves nothing to match and is refused.
    const std::string digits = value[0] == '+' || value[0] == '-' ? value.substr(1) : value;
    if (!matches(kNumberPattern, digits)) return warn.add("Invalid value for this attribute (AUTO).  Must be a number.");
    tag.auto_minutes = leading_number(value);
  } else if (same_text(name, "MAXLENGTH")) {
    if (!input) return warn.add("Invalid attribute (MAXLENGTH) for this tag.");
    // This pattern accepts a digit anywhere, so the range check below has to catch the rest:
    // "abc5" passes here but reads as 0 and is refused, while "12abc" is taken as 12.
    if (!matches(kDigitsPattern, value)) return warn.add("Invalid value for MAXLENGTH. Expected unsigned number.");
    const std::int32_t n = leading_number(value);
    if (n < 1 || n > static_cast<std::int32_t>(kImportPromptMax))
      return warn.add("MAXLENGTH must be between 1 and 80 inclusive.");
    tag.maxlength = n;
  } else if (same_text(name, "DISALLOW")) {
    if (!input) return warn.add("Invalid attribute (DISALLOW) for this tag.");
    tag.disallow = value;
  } else if (same_text(name, "REQUIRED")) {
    if (!input) return warn.add("Invalid attribute (REQUIRED) for this tag, USERINPUT tag expected");
    tag.required = truth(value);
    if (!tag.required) warn.add("Invalid value for REQUIRED. Expected TRUE or FALSE.");
  } else if (same_text(name, "DEFAULT")) {
    if (!input) return warn.add("Invalid attribute (DEFAULT) for this tag.");
    tag.default_value = value;
  } else {
    warn.add("Unrecognized attribute: " + name);
  }
}

// name [blanks] = [blanks] and nothing more: a value was forgotten.
bool ends_before_value(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '=') ++i;
  // Text that starts with "=" has no name, so the caller gives the general message instead.
  if (i == 0) return false;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  if (i == rest.size() || rest[i] != '=') return false;
  ++i;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  return i == rest.size();
}

void read_attributes(Tag& tag, const std::string& rest, const Warnings& warn) {
  std::size_t pos = 0;
  while (pos < rest.size()) {
    compile_regex(kAttributePattern);
    if (re_exec(rest.c_str() + pos) != 1) {
      while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
      if (pos == rest.size()) return;
      if (ends_before_value(std::string_view(rest).substr(pos)))
        warn.add("Unexpected end of tag, attribute value expected.");
      else
        warn.add("Unrecognized token, expected attribute_name = attribute_value.");
      return;
    }
    const std::string name = group(1);
    const char* value_at = get_regex_group_start(2);
    const bool quoted = *value_at == '"';
    compile_regex(quoted ? kQuotedPattern : kBarePattern);
    // The search is not anchored and could find a match further on, so one that does not begin at
    // the value itself is refused. A string without its closing quote fails here too.
    if (re_exec(value_at) != 1 || get_regex_group_start(0) != value_at) {
      warn.add(quoted ? "Syntax error reading STRING" : "Syntax error reading Attribute Value.");
      return;
    }
    std::string value = group(1);
    // Worked out before apply_attribute, whose own pattern checks replace the current match.
    // Moving on before the empty-value test also keeps `continue` from reading the same attribute
    // again. The whole match is skipped, closing quote included.
    pos = static_cast<std::size_t>(get_regex_group_start(0) + get_regex_group_length(0) - rest.c_str());
    if (value.size() > kImportValueMax) {
      warn.add(quoted ? "STRING overlow, max of 127 characters allowed"
                      : "Attribute value overflow, max of 127 characters allowed.");
      value.resize(kImportValueMax);
    }
    if (name.empty() || value.empty()) {
      warn.add("Tag Format.  Possible unclosed STRING.");
      continue;
    }
    apply_attribute(tag, name, value, warn);
  }
}

// After "<": the tag's text up to a ">" outside double quotes or the line's end.
Tag read_tag(std::FILE* file, const Warnings& warn) {
  std::string text;
  bool quoted = false;
  bool overflow = false;
  // A line end closes the tag even inside quotes, so an unclosed string cannot run into the next
  // line.
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
    if (c == '\r') continue;
    if (c == '"') quoted = !quoted;
    if (c == '>' && !quoted) break;
    // An overlong tag is still read to its end, so the parser resumes after it and does not take
    // its tail for content. 255 characters fit; one more sets the flag.
    if (overflow) continue;
    if (text.size() == kTagMax) {
      overflow = true;
      continue;
    }
    text += static_cast<char>(c);
  }
  Tag tag;
  if (overflow) {
    warn.add("TAG length exceeded 256.  Unclosed STRING?");
    return tag;
  }
  if (!matches(kTagNamePattern, text) || get_regex_group_length(1) > static_cast<int>(kTagNameMax)) {
    warn.add("TAG read error, identifier expected.");
    return tag;
  }
  // Both the name and the remainder are copied here, because read_attributes compiles other
  // patterns and the name match is then gone.
  const std::string name = group(1);
  const std::string rest = text.substr(static_cast<std::size_t>(get_regex_group_length(0)));
  tag.kind = kind_of(name);
  read_attributes(tag, rest, warn);
  // A BUTTON without an ID becomes invalid, so no button is started from it. A USERINPUT without
  // one keeps its kind, so the parser still consumes its prompt and closing tag.
  if (tag.kind == TagKind::kButton && tag.id < 0) {
    warn.add("No BUTTON ID specified (required attribute).");
    tag.kind = TagKind::kInvalid;
  } else if (tag.kind == TagKind::kUserInput && tag.id < 0) {
    warn.add("No USERINPUT ID specified (required attribute).");
  }
  return tag;
}

// `position` is the file offset just after the opening tag. Without attributes, button 2 is
// labelled "Query 2", is disabled and has 0 auto minutes, which the loader treats as no auto
// period.
std::unique_ptr<ImportButton> start_button(const Tag& tag, long position) {
  auto button = std::make_unique<ImportButton>();
  button->position = position;
  button->id = tag.id;
  button->text = tag.text ? *tag.text : "Query " + std::to_string(tag.id);
  button->enabled = tag.enabled.value_or(false);
  button->auto_minutes = tag.auto_minutes.value_or(0);
  return button;
}

std::unique_ptr<ImportUserInput> start_input(const Tag& tag) {
  auto input = std::make_unique<ImportUserInput>();
  input->disallow = tag.disallow.value_or("");
  input->default_value = tag.default_value.value_or("");
  input->maxlength = tag.maxlength.value_or(static_cast<int>(kImportPromptMax));
  input->required = tag.required.value_or(false);
  return input;
}

void skip_to_line_end(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
}

// Unlike read_tag, this crosses line ends: an unclosed quote swallows text up to the next quote or
// the end of the file.
void skip_quoted(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF && c != '"'; c = std::fgetc(file)) {
  }
}

// The parser goes from kOutside to kInButton, in and out of kInPrompt once per USERINPUT, and
// reaches kDone at the closing BUTTON tag.
enum class State { kOutside, kInButton, kInPrompt, kDone };

}  // namespace

// The result is exactly 80 bytes, blank-padded or cut, with no line end or terminator, so records
// in the error file are found by their offset.
std::string import_err_record(std::string_view text) {
  std::string record(text.substr(0, kRecordSize));
  record.resize(kRecordSize, ' ');
  return record;
}

// Reads one button and leaves the file just past it, so repeated calls walk through the file.
// Returns null when the file ends before a BUTTON tag is accepted, and a partly filled button when
// it ends inside one. `errors` may be null; warnings are then dropped.
std::unique_ptr<ImportButton> parse_import_button(std::FILE* file, std::FILE* errors) {
  const Warnings warn(errors);
  std::unique_ptr<ImportButton> button;
  State state = State::kOutside;
  int input_id = -1;  // the open USERINPUT tag's ID
  std::string prompt;
  bool slash = false;  // the previous character was a "/" outside tags
  while (state != State::kDone) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    if (c == '\n') {
      slash = false;
      continue;
    }
    // "//" starts a comment that runs to the line end, in prompts as well. Slashes inside tags are
    // consumed by read_tag and those in quoted text between tags by skip_quoted, so neither counts
    // here.
    if (c == '/' && slash) {
      skip_to_line_end(file);
      slash = false;
      continue;
    }
    slash = c == '/';
    if (state == State::kInPrompt) {
      if (c != '<') {
        // Characters beyond kImportPromptMax are dropped without a warning. Line ends were passed
        // over above, so a prompt spread over several lines is joined.
        if (prompt.size() < kImportPromptMax) prompt += static_cast<char>(c);
        continue;
      }
      const Tag tag = read_tag(file, warn);
      // Another tag inside a prompt is reported and left out of the text, and the prompt goes on
      // until the proper closing tag.
      if (tag.kind != TagKind::kEndUserInput) {
        warn.add("Invalid tag, </USERINPUT> tag expected.");
        continue;
      }
      // input_id is -1 when the USERINPUT tag had no valid ID; its prompt is then discarded with a
      // warning.
      if (input_id >= 0 && button->inputs[static_cast<std::size_t>(input_id)])
        button->inputs[static_cast<std::size_t>(input_id)]->prompt = prompt;
      else
        warn.add("Error reading USERINPUT data.");
      state = State::kInButton;
      continue;
    }
    if (c == '"') {
      skip_quoted(file);
      continue;
    }
    if (c != '<') {
      if (state == State::kOutside && c != ' ' && c != '\t' && c != '\r' && c != '/')
        warn.add(std::string("Unrecognized character: ") + static_cast<char>(c));
      continue;
    }
    const Tag tag = read_tag(file, warn);
    if (state == State::kOutside) {
      if (tag.kind == TagKind::kButton) {
        button = start_button(tag, std::ftell(file));
        state = State::kInButton;
      } else if (tag.kind == TagKind::kUserInput) {
        warn.add("<USERINPUT> tag must appear between <BUTTON> and </BUTTON> tags.");
      } else {
        warn.add("Invalid tag, <BUTTON> tag expected.");
      }
      continue;
    }
    switch (tag.kind) {
      case TagKind::kUserInput:
        input_id = tag.id;
        if (input_id >= 0) {
          auto& slot = button->inputs[static_cast<std::size_t>(input_id)];
          // The later input replaces the earlier one with the same ID, whereas load_import_buttons
          // keeps the first of two buttons.
          if (slot) warn.add("Duplicate USERINPUT tag given (two with same ID), using the latter.");
          slot = start_input(tag);
        }
        prompt.clear();
        state = State::kInPrompt;
        break;
      case TagKind::kEndButton:
        std::fgetc(file);  // the character after the closing tag goes with it
        state = State::kDone;
        break;
      case TagKind::kButton:
        warn.add("Nested <BUTTON> tag found.");
        break;
      case TagKind::kEndUserInput:
        warn.add("Mismatched </USERINPUT> found.");
        break;
      default:
        warn.add("Invalid tag, </BUTTON> or <USERINPUT> tag expected.");
        break;
    }
  }
  if (state == State::kInButton || state == State::kInPrompt) warn.add("Unexpected EOF.");
  return button;
}

void free_import_button(std::unique_ptr<ImportButton>& button) { button.reset(); }

namespace {

// Opens and closes the file for each record, and a failed open loses the record silently. The
// loader closes its own handle on the same file first, so records stay in the order they arose.
void append_record(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) return;
  const std::string record = import_err_record(text);
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
}

// The position of a file just opened for appending need not be its end, so the seek is needed
// before asking for it. A missing file counts as 0.
long file_size(std::FILE* file) {
  if (!file || std::fseek(file, 0, SEEK_END) != 0) return 0;
  return std::ftell(file);
}

}  // namespace

// `dest` is joined to the file name as it stands, so it must end with a separator. Returns 0 when
// the button file cannot be opened, with `set` already reset, and 1 otherwise, even if there were
// warnings.
int load_import_buttons(const std::string& dest, ImportButtonSet& set) {
  // The import folder comes from configuration: only the folder check may empty it.
  empty_configured_folder(dest, "worklist_import");
  empty_temp_folder();
  set = ImportButtonSet{};
  const std::string errors = host::host_path(dest + "import.err");
  std::FILE* file = std::fopen(host::host_path(kButtonsFile).c_str(), "rb");
  if (!file) {
    append_record(errors, std::string("*ERROR*\263Failed to open button configuration file ") + kButtonsFile);
    return 0;
  }
  for (;;) {
    std::FILE* err = std::fopen(errors.c_str(), "ab");
    const long before = file_size(err);
    auto button = parse_import_button(file, err);
    // The parser returns no warning status, so growth of the error file is what shows that it
    // wrote any. This comes before the null check so that warnings from text after the last button
    // count too.
    if (file_size(err) != before) set.warnings = true;
    if (err) std::fclose(err);
    if (!button) break;
    const int id = button->id;
    // Guards the index id - 1 below.
    if (id < 1 || id > kImportButtonCount) {
      append_record(errors, "Warning\263Invalid Button ID (" + std::to_string(id) + "), ignoring.");
      set.warnings = true;
      free_import_button(button);
      continue;
    }
    auto& slot = set.buttons[static_cast<std::size_t>(id - 1)];
    if (slot) {
      append_record(errors, "Warning\263Duplicate button found with same ID (" + std::to_string(id) + "), using first.");
      set.warnings = true;
      free_import_button(button);
      continue;
    }
    slot = std::move(button);
  }
  std::fclose(file);

  // Counted once all buttons are in place, so the AUTO of a dropped duplicate has no effect.
  // Negative minutes count as well. With 15 on button 1 and 30 on button 3 the count is 2 and both
  // are set to 0.
  int automatic = 0;
  for (const auto& b : set.buttons)
    if (b && b->auto_minutes != 0) ++automatic;
  if (automatic > 1) {
    append_record(errors, "Warning\263Multiple Auto-periods configured, disabling all.");
    set.warnings = true;
    for (auto& b : set.buttons)
      if (b) b->auto_minutes = 0;
  } else if (automatic == 1) {
    // Just one button has minutes here. It becomes auto_id if it has no inputs; a single input of
    // any ID is enough to clear its minutes and leave auto_id at its initial value.
    for (auto& b : set.buttons) {
      if (!b || b->auto_minutes == 0) continue;
      bool has_input = false;
      for (const auto& in : b->inputs) has_input = has_input || in != nullptr;
      if (has_input) {
        append_record(errors, "Warning\263Auto-period button configured with userinput, disabling auto.");
        set.warnings = true;
        b->auto_minutes = 0;
      } else {
        set.auto_id = b->id;
      }
    }
  }
  return 1;
}
