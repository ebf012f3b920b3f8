/*
 * Parses a text script of timed input events into a list ordered by tick. Each line holds a tick
 * number, a verb and the verb's arguments; '#' starts a comment and blank lines are skipped.
 * ParseInputScript cuts a line into words, picks the event type from the verb and checks the
 * arguments through small helpers that write the error message themselves. Key names go through
 * ParseVirtualKey, which can also be called on its own. The first bad line stops the parse with a
 * message that gives the script's name and the line number.
 */
#include "host/input_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace velpin::host {
namespace {

// ParseVirtualKey scans the table in order and compares upper-case text, so new names must be
// written in capitals. Several names may share one code, as RETURN and ENTER do.
struct KeyName {
  const char* name;
  int code;
};

// Names without the VK_ prefix; letters and digits are their own codes.
constexpr KeyName kKeyNames[] = {
    {"LBUTTON", 0x01}, {"RBUTTON", 0x02},  {"CANCEL", 0x03},    {"MBUTTON", 0x04},  {"BACK", 0x08},
    {"TAB", 0x09},     {"CLEAR", 0x0C},    {"RETURN", 0x0D},    {"SHIFT", 0x10},    {"CONTROL", 0x11},
    {"MENU", 0x12},    {"PAUSE", 0x13},    {"CAPITAL", 0x14},   {"ESCAPE", 0x1B},   {"SPACE", 0x20},
    {"PRIOR", 0x21},   {"NEXT", 0x22},     {"END", 0x23},       {"HOME", 0x24},     {"LEFT", 0x25},
    {"UP", 0x26},      {"RIGHT", 0x27},    {"DOWN", 0x28},      {"SELECT", 0x29},   {"PRINT", 0x2A},
    {"SNAPSHOT", 0x2C}, {"INSERT", 0x2D},  {"DELETE", 0x2E},    {"HELP", 0x2F},     {"LWIN", 0x5B},
    {"RWIN", 0x5C},    {"APPS", 0x5D},     {"NUMPAD0", 0x60},   {"NUMPAD1", 0x61},  {"NUMPAD2", 0x62},
    {"NUMPAD3", 0x63}, {"NUMPAD4", 0x64},  {"NUMPAD5", 0x65},   {"NUMPAD6", 0x66},  {"NUMPAD7", 0x67},
    {"NUMPAD8", 0x68}, {"NUMPAD9", 0x69},  {"MULTIPLY", 0x6A},  {"ADD", 0x6B},      {"SEPARATOR", 0x6C},
    {"SUBTRACT", 0x6D}, {"DECIMAL", 0x6E}, {"DIVIDE", 0x6F},    {"NUMLOCK", 0x90},  {"SCROLL", 0x91},
    {"LSHIFT", 0xA0},  {"RSHIFT", 0xA1},   {"LCONTROL", 0xA2},  {"RCONTROL", 0xA3}, {"LMENU", 0xA4},
    {"RMENU", 0xA5},   {"ENTER", 0x0D},    {"ESC", 0x1B},       {"PAGEUP", 0x21},   {"PAGEDOWN", 0x22},
};

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Decimal or 0x-hexadecimal integer, with an optional sign.
bool ParseInteger(std::string_view text, long long* out) {
  if (text.empty()) return false;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix counts only when something follows it. A bare "0x" stays decimal, stops at the x
  // and is refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that does not fit, so the end check refuses "12x"; a
  // number too large for long long is refused through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = negative ? -value : value;
  return true;
}

// The words are views into the caller's text and must not outlive it. Carriage returns count as
// blanks, so scripts with CRLF line ends parse the same.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

int ParseButton(std::string_view name) {
  const std::string u = Upper(name);
  if (u == "LEFT") return kLeftButton;
  if (u == "RIGHT") return kRightButton;
  if (u == "MIDDLE") return kMiddleButton;
  if (u == "X1") return kX1Button;
  if (u == "X2") return kX2Button;
  return -1;
}

}  // namespace

// Returns a code from 1 to 255, or -1 for an unknown name. The forms are tried in order: one
// character, a number, a function key, then the table. The order matters for digits: "5" is the
// digit key 0x35, while "13" is read as the code 13, the same as RETURN.
int ParseVirtualKey(std::string_view name) {
  if (name.empty()) return -1;
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isalpha(c)) return std::toupper(c);
    if (std::isdigit(c)) return c;
    return -1;
  }
  long long number = 0;
  if (std::isdigit(static_cast<unsigned char>(name[0])) && ParseInteger(name, &number))
    return number > 0 && number < 256 ? static_cast<int>(number) : -1;
  std::string u = Upper(name);
  // The prefix is optional: "vk_return" and "RETURN" both find 0x0D.
  if (u.rfind("VK_", 0) == 0) u.erase(0, 3);
  // F1 to F24 are consecutive codes from 0x70, so F5 gives 0x6F + 5 = 0x74.
  if (u.size() >= 2 && u[0] == 'F' && std::all_of(u.begin() + 1, u.end(), ::isdigit)) {
    const int n = std::atoi(u.c_str() + 1);
    if (n >= 1 && n <= 24) return 0x6F + n;
    return -1;
  }
  // Reached when the prefix hid a single character, as in "VK_A"; the call ends in the
  // one-character branch above.
  if (u.size() == 1) return ParseVirtualKey(u);
  for (const KeyName& k : kKeyNames)
    if (u == k.name) return k.code;
  return -1;
}

// Replaces the contents of *out and returns true with the events sorted by tick. On failure *error
// is set and *out holds just the events before the bad line, still in script order, so callers
// should use it only after true.
bool ParseInputScript(std::string_view text, std::string_view name, std::vector<ScriptEvent>* out,
                      std::string* error) {
  out->clear();
  // Weight used so far at each tick. It is keyed by tick because lines need not come in tick
  // order, so one tick's events may be scattered over the script.
  std::unordered_map<std::uint64_t, std::size_t> perTick;
  std::size_t total = 0;
  int lineNumber = 0;
  size_t pos = 0;
  // The test is <= so that an empty text, or the empty piece after a final newline, still gets one
  // pass; the checks against text.size() then leave the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // The cut comes before the words are split, so '#' cannot be given literally to char; its code
    // works instead, as in "10 char 35".
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) {
      if (end == text.size()) break;
      continue;
    }
    auto fail = [&](const std::string& what) {
      *error = std::string(name) + ":" + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return fail("NUL byte in the line");
    long long tick = 0;
    if (!ParseInteger(w[0], &tick) || tick < 0 || tick > (1LL << 40))
      return fail("expected a tick number (0 or more) first, found '" + std::string(w[0]) + "'");
    if (w.size() < 2) return fail("missing event after the tick number");
    ScriptEvent se;
    se.tick = static_cast<std::uint64_t>(tick);
    se.line = lineNumber;
    Event& e = se.event;
    const std::string verb = Upper(w[1]);
    const size_t args = w.size() - 2;
    auto argument = [&](size_t i) { return w[2 + i]; };
    // Reads argument i into *v and checks it against lo and hi, both included. On failure it has
    // already written *error, so callers just return false.
    auto integer = [&](size_t i, long long lo, long long hi, long long* v, const char* what) {
      if (!ParseInteger(argument(i), v) || *v < lo || *v > hi) {
        *error = std::string(name) + ":" + std::to_string(lineNumber) + ": " + what + " must be a number from " +
                 std::to_string(lo) + " to " + std::to_string(hi) + ", found '" + std::string(argument(i)) + "'";
        return false;
      }
      return true;
    };
    auto expectArgs = [&](size_t lo, size_t hi, const char* usage) {
      if (args < lo || args > hi) {
        *error = std::string(name) + ":" + std::to_string(lineNumber) + ": usage: TICK " + usage;
        return false;
      }
      return true;
    };
    constexpr long long kCoord = 32767;
    long long a = 0, b = 0;
    // Each branch checks the argument count first, because argument(i) indexes the word list
    // without a check of its own.
    if (verb == "KEYDOWN" || verb == "KEYUP") {
      const bool down = verb == "KEYDOWN";
      if (!expectArgs(1, down ? 2 : 1, down ? "keydown KEY [COUNT]" : "keyup KEY")) return false;
      const int vk = ParseVirtualKey(argument(0));
      if (vk < 0) return fail("unknown key '" + std::string(argument(0)) + "'");
      e.type = down ? EventType::KeyDown : EventType::KeyUp;
      e.value = vk;
      // Only keydown can have a second argument here, since keyup was limited to one above.
      // Without it the count stays at the default of 1.
      if (args == 2) {
        if (!integer(1, 1, 1000, &a, "the repeat count")) return false;
        e.count = static_cast<int>(a);
      }
    } else if (verb == "CHAR") {
      if (!expectArgs(1, 1, "char C (one character, or its code)")) return false;
      const std::string_view c = argument(0);
      // A single character is taken literally, even a digit: "char 5" sends the character '5'
      // (code 53), not code 5. A blank separates words, so a space must be written as 32.
      if (c.size() == 1) {
        e.value = static_cast<unsigned char>(c[0]);
      } else if (ParseInteger(c, &a) && a > 0 && a < 256) {
        e.value = static_cast<int>(a);
      } else {
        return fail("char needs one character or a code from 1 to 255, found '" + std::string(c) + "'");
      }
      e.type = EventType::Char;
    } else if (verb == "MOUSEMOVE" || verb == "MOVE") {
      const bool pointer = verb == "MOUSEMOVE";
      if (!expectArgs(2, 2, pointer ? "mousemove X Y" : "move X Y")) return false;
      if (!integer(0, -kCoord, kCoord, &a, "X") || !integer(1, -kCoord, kCoord, &b, "Y")) return false;
      e.type = pointer ? EventType::MouseMove : EventType::Move;
      e.x = static_cast<int>(a);
      e.y = static_cast<int>(b);
    } else if (verb == "BUTTONDOWN" || verb == "BUTTONUP") {
      if (!expectArgs(3, 3, "buttondown|buttonup left|right|middle|x1|x2 X Y")) return false;
      const int button = ParseButton(argument(0));
      if (button < 0) return fail("unknown button '" + std::string(argument(0)) + "' (left, right, middle, x1, x2)");
      if (!integer(1, -kCoord, kCoord, &a, "X") || !integer(2, -kCoord, kCoord, &b, "Y")) return false;
      e.type = verb == "BUTTONDOWN" ? EventType::ButtonDown : EventType::ButtonUp;
      e.value = button;
      e.x = static_cast<int>(a);
      e.y = static_cast<int>(b);
    } else if (verb == "WHEEL") {
      // With 0, 2 or more than 3 arguments this call always fails, and serves to write the usage
      // message.
      if (args != 1 && args != 3) return expectArgs(1, 1, "wheel DELTA [X Y]");
      if (!integer(0, -32768, 32767, &a, "DELTA")) return false;
      e.type = EventType::Wheel;
      e.value = static_cast<int>(a);
      // Without X and Y the event is marked as having no position, so its zero x and y are not to
      // be taken as a place.
      e.hasPosition = args == 3;
      if (args == 3) {
        if (!integer(1, -kCoord, kCoord, &a, "X") || !integer(2, -kCoord, kCoord, &b, "Y")) return false;
        e.x = static_cast<int>(a);
        e.y = static_cast<int>(b);
      }
    } else if (verb == "RESIZE") {
      if (!expectArgs(2, 2, "resize WIDTH HEIGHT (client size)")) return false;
      // Unlike positions, sizes may not be negative, but 0 is accepted.
      if (!integer(0, 0, kCoord, &a, "WIDTH") || !integer(1, 0, kCoord, &b, "HEIGHT")) return false;
      e.type = EventType::Resize;
      e.x = static_cast<int>(a);
      e.y = static_cast<int>(b);
    } else if (verb == "MINIMISE" || verb == "MINIMIZE" || verb == "MAXIMISE" || verb == "MAXIMIZE" ||
               verb == "RESTORE" || verb == "CLOSE" || verb == "EXPOSE" || verb == "FOCUS" || verb == "UNFOCUS") {
      if (!expectArgs(0, 0, (std::string(w[1]) + " (no arguments)").c_str())) return false;
      // Two letters are enough here, as only the listed verbs get this far; they also cover both
      // the -ISE and -IZE spellings.
      if (verb[0] == 'M' && verb[1] == 'I') e.type = EventType::Minimise;
      else if (verb[0] == 'M') e.type = EventType::Maximise;
      else if (verb == "RESTORE") e.type = EventType::Restore;
      else if (verb == "CLOSE") e.type = EventType::Close;
      else if (verb == "EXPOSE") e.type = EventType::Expose;
      else if (verb == "FOCUS") e.type = EventType::FocusGained;
      else e.type = EventType::FocusLost;
    } else {
      return fail("unknown event '" + std::string(w[1]) + "'");
    }
    // A key-down weighs as much as its repeat count, so "5 keydown A 300" uses 300 of tick 5's
    // allowance and of the script's total. Both limits are tested before anything is added.
    const std::size_t weight = e.type == EventType::KeyDown ? static_cast<std::size_t>(std::max(e.count, 1)) : 1;
    std::size_t& atTick = perTick[se.tick];
    if (atTick + weight > kMaxEventsPerTick)
      return fail("more than " + std::to_string(kMaxEventsPerTick) + " events at tick " + std::to_string(se.tick) +
                  " (a key-down counts its repeats)");
    if (total + weight > kMaxScriptEvents)
      return fail("more than " + std::to_string(kMaxScriptEvents) + " events in the script");
    atTick += weight;
    total += weight;
    out->push_back(se);
    if (end == text.size()) break;
  }
  // Stable, so events of the same tick keep the order of their lines; a keydown written before its
  // keyup at tick 5 stays before it.
  std::stable_sort(out->begin(), out->end(),
                   [](const ScriptEvent& x, const ScriptEvent& y) { return x.tick < y.tick; });
  return true;
}

}  // namespace velpin::host
