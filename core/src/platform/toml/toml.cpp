#include "platform/toml/toml.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace kelvaro::platform::toml {
namespace {

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t count_chars(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return !is_continuation_byte(c); }));
}

std::size_t count_chars(std::string_view text, std::size_t& steps) {
  steps += text.size();
  return count_chars(text);
}

// The byte offset of the character at this 0-based index, or the text's size past its end.
std::size_t offset_of_char(std::string_view text, std::size_t index) {
  for (std::size_t offset = 0; offset < text.size(); ++offset) {
    if (is_continuation_byte(text[offset])) continue;
    if (index-- == 0) return offset;
  }
  return text.size();
}

// The text's lines one after another, each without its line end.
class LineWalk final {
 public:
  explicit LineWalk(std::string_view text) : rest_(text) {}

  // The next line; nothing past the last one.
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    std::size_t end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    done_ = end == std::string_view::npos;
    std::size_t taken = done_ ? rest_.size() : end + 1;
    rest_.remove_prefix(taken);
    passed_ += taken;
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

  // Line `number` (from 1) counted from the walk's start; empty past the last line.
  std::string_view line(std::uint32_t number) {
    for (std::uint32_t at = 1;; ++at) {
      std::optional<std::string_view> content = next();
      if (!content) return {};
      if (at == number) return *content;
    }
  }

  // How many characters of the text the walk has gone through.
  std::size_t passed() const { return passed_; }

 private:
  std::string_view rest_;
  bool done_ = false;
  std::size_t passed_ = 0;
};

// ---- Masking values in a quoted line ----

bool is_word_char(char c) {
  return std::string_view(" \t\r\n,[]{}=#\"'").find(c) == std::string_view::npos;
}

// Numbers, booleans and dates are shown; any other bare word after "=" may be a secret that was
// written without quotes.
bool looks_like_literal(std::string_view word) {
  if (word == "true" || word == "false") return true;
  std::string_view digits = word;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits == "inf" || digits == "nan") return true;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
  return word.find_first_not_of("0123456789+-_.:eEtTzZ") == std::string_view::npos;
}

struct StringEnd {
  std::size_t body_end;  // where the string's content stops
  bool closed;           // whether its closing delimiter follows
};

StringEnd find_string_end(std::string_view text, std::size_t from, char quote, bool triple) {
  bool escapes = quote == '"';
  std::string closing(triple ? 3 : 1, quote);
  for (std::size_t at = from; at < text.size(); ++at) {
    if (escapes && text[at] == '\\') {
      ++at;
      continue;
    }
    if (!triple && text[at] == '\n') return {at, false};
    if (text.substr(at, closing.size()) == closing) return {at, true};
  }
  return {text.size(), false};
}

// The text with every character of a value's strings, of comments and of suspicious bare words
// replaced by "*", one for one (blanks kept), so lines and columns stay where they were. `steps`
// counts the characters passed, and the blanks looked ahead at after a word.
std::string mask_values(std::string_view text, std::size_t& steps) {
  std::string out;
  out.reserve(text.size());
  auto copy = [&](std::size_t from, std::size_t to) { out.append(text.substr(from, to - from)); };
  auto mask = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; ++at) {
      char c = text[at];
      if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
        out += c;
      else if (!is_continuation_byte(c))
        out += '*';
    }
  };
  bool in_value = false;  // after the "=" of a key-value pair, until its line ends
  int depth = 0;          // open arrays and inline tables of the value
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = at;
    char c = text[at];
    if (c == '#') {
      std::size_t end = std::min(text.find('\n', at), text.size());
      copy(at, at + 1);
      mask(at + 1, end);
      at = end;
    } else if (c == '"' || c == '\'') {
      bool triple = text.substr(at, 3) == std::string(3, c);
      std::size_t body = at + (triple ? 3 : 1);
      StringEnd end = find_string_end(text, body, c, triple);
      copy(at, body);
      if (in_value)
        mask(body, end.body_end);
      else
        copy(body, end.body_end);
      std::size_t after = end.closed ? end.body_end + (triple ? 3 : 1) : end.body_end;
      copy(end.body_end, after);
      at = after;
    } else if (is_word_char(c)) {
      std::size_t end = at;
      while (end < text.size() && is_word_char(text[end])) ++end;
      // A word before "=" is a key of an inline table, not a value.
      std::size_t next = text.find_first_not_of(" \t", end);
      steps += std::min(next, text.size()) - end;
      bool is_key = next != std::string_view::npos && text[next] == '=';
      if (in_value && !is_key && !looks_like_literal(text.substr(at, end - at)))
        mask(at, end);
      else
        copy(at, end);
      at = end;
    } else {
      if (c == '\n' && depth == 0) in_value = false;
      if (c == '=') in_value = true;
      if (in_value && (c == '[' || c == '{')) ++depth;
      if (in_value && (c == ']' || c == '}') && depth > 0) --depth;
      out += c;
      ++at;
    }
    steps += at - from;
  }
  return out;
}

// What goes under the line before the faulty part: a blank per character, a tab where the line
// has one, so that the marks stay under it; blanks past the line's end. One pass over the line.
std::string marks_lead(std::string_view line, std::uint32_t column, std::size_t& steps) {
  std::string lead;
  std::size_t passed = 0;  // characters before the column
  for (std::size_t offset = 0; offset < line.size() && passed + 1 < column; ++offset) {
    ++steps;
    if (is_continuation_byte(line[offset])) continue;
    lead += line[offset] == '\t' ? '\t' : ' ';
    ++passed;
  }
  if (passed + 1 < column) lead.append(column - 1 - passed, ' ');
  return lead;
}

// ---- Repeated keys ----

struct KeyPath {
  std::vector<std::string> parts;
  std::size_t begin = 0;  // byte offsets of the whole dotted key in its line
  std::size_t end = 0;
  bool header = false;  // a table header rather than a key-value pair
};

std::size_t skip_blanks(std::string_view line, std::size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at;
}

// One part of a dotted key from `at`; advances `at` past it.
std::optional<std::string> read_key_part(std::string_view line, std::size_t& at) {
  if (at >= line.size()) return std::nullopt;
  char quote = line[at];
  if (quote == '"' || quote == '\'') {
    std::string part;
    for (std::size_t i = at + 1; i < line.size(); ++i) {
      if (line[i] == quote) {
        at = i + 1;
        return part;
      }
      if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
      part += line[i];
    }
    return std::nullopt;
  }
  std::size_t end = at;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) ||
                               line[end] == '_' || line[end] == '-'))
    ++end;
  if (end == at) return std::nullopt;
  std::string part(line.substr(at, end - at));
  at = end;
  return part;
}

// The dotted key that a line defines: a table header's name or a key-value pair's key.
std::optional<KeyPath> key_path_of_line(std::string_view line) {
  KeyPath path;
  std::size_t at = skip_blanks(line, 0);
  if (at < line.size() && line[at] == '[') {
    path.header = true;
    at = skip_blanks(line, at + (line.substr(at, 2) == "[[" ? 2 : 1));
  }
  path.begin = at;
  for (;;) {
    auto part = read_key_part(line, at);
    if (!part) return std::nullopt;
    path.parts.push_back(std::move(*part));
    path.end = at;
    at = skip_blanks(line, at);
    if (at >= line.size() || line[at] != '.') break;
    at = skip_blanks(line, at + 1);
  }
  return path;
}

// The name of the table that the last header before this line opened; empty for the root.
std::vector<std::string> enclosing_table(std::string_view text, std::uint32_t line) {
  std::vector<std::string> table;
  LineWalk lines(text);
  for (std::uint32_t number = 1; number < line; ++number) {
    std::optional<std::string_view> content_or_end = lines.next();
    if (!content_or_end) break;
    std::string_view content = *content_or_end;
    std::size_t first = skip_blanks(content, 0);
    if (first >= content.size() || content[first] != '[') continue;
    if (auto header = key_path_of_line(content)) table = std::move(header->parts);
  }
  return table;
}

// toml++ words a repeated key as "cannot redefine existing …", at the value after the key (or at
// the start of the line). This finds the key on that line and gives the plain reason.
std::optional<TomlFault> as_duplicate_key(std::string_view text, const TomlFault& fault) {
  if (!fault.spot || fault.reason.find("cannot redefine existing") == std::string::npos)
    return std::nullopt;
  std::string_view line = LineWalk(text).line(fault.spot->line);
  auto path = key_path_of_line(line);
  if (!path) return std::nullopt;
  std::size_t reported = offset_of_char(line, fault.spot->column - 1);
  bool at_this_key = reported <= path->begin;
  if (!at_this_key && !path->header && reported >= path->end) {
    std::string_view between = line.substr(path->end, reported - path->end);
    at_this_key = std::ranges::count(between, '=') == 1 &&
                  between.find_first_not_of(" \t=") == std::string_view::npos;
  }
  if (!at_this_key) return std::nullopt;
  // toml++ quotes the key path it found taken; its number of parts says which part of this
  // line's key clashes. Without a quoted name the clash is at the first part.
  std::size_t index = 0;
  std::size_t open = fault.reason.find('\'');
  std::size_t close = fault.reason.rfind('\'');
  if (open != std::string::npos && close > open)
    index = static_cast<std::size_t>(
        std::count(fault.reason.begin() + open, fault.reason.begin() + close, '.'));
  index = std::min(index, path->parts.size() - 1);
  std::vector<std::string> table =
      path->header ? std::vector<std::string>{} : enclosing_table(text, fault.spot->line);
  table.insert(table.end(), path->parts.begin(), path->parts.begin() + index);
  std::string where =
      table.empty() ? "document root" : fmt::format("table `{}`", fmt::join(table, "."));
  TomlSpot spot{
      fault.spot->line, static_cast<std::uint32_t>(count_chars(line.substr(0, path->begin)) + 1),
      static_cast<std::uint32_t>(count_chars(line.substr(path->begin, path->end - path->begin)))};
  return TomlFault{fmt::format("duplicate key `{}` in {}", path->parts[index], where), spot};
}

}  // namespace

TomlSpot toml_spot(const ::toml::source_region& region) {
  TomlSpot spot{region.begin.line, region.begin.column, 1};
  if (region.end.line > region.begin.line)
    spot.length = std::numeric_limits<std::uint32_t>::max();
  else if (region.end.line == region.begin.line && region.end.column > region.begin.column)
    spot.length = region.end.column - region.begin.column;
  return spot;
}

std::expected<::toml::table, TomlFault> parse_toml(std::string_view text) {
  try {
    return ::toml::parse(text);
  } catch (const ::toml::parse_error& error) {
    TomlFault fault{std::string(error.description()), std::nullopt};
    if (error.source().begin.line != 0) fault.spot = toml_spot(error.source());
    if (auto duplicate = as_duplicate_key(text, fault)) return std::unexpected(*duplicate);
    return std::unexpected(std::move(fault));
  }
}

std::vector<std::pair<const ::toml::key*, const ::toml::node*>> entries_in_text_order(
    const ::toml::table& table) {
  std::vector<std::pair<const ::toml::key*, const ::toml::node*>> entries;
  for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
  std::ranges::stable_sort(entries, {}, [](const auto& entry) {
    const ::toml::source_position& begin = entry.first->source().begin;
    return std::pair(begin.line, begin.column);
  });
  return entries;
}

std::string describe_toml_fault(const TomlFault& fault, std::string_view text) {
  std::size_t steps = 0;
  return describe_toml_fault(fault, text, steps);
}

std::string describe_toml_fault(const TomlFault& fault, std::string_view text, std::size_t& steps) {
  if (!fault.spot) return fault.reason;
  const TomlSpot& spot = *fault.spot;
  std::string masked = mask_values(text, steps);
  LineWalk lines(masked);
  std::string_view line = lines.line(spot.line);
  steps += lines.passed();
  std::string number = std::to_string(spot.line);
  std::string gutter(number.size() + 1, ' ');
  std::string marks = gutter + "| " + marks_lead(line, spot.column, steps);
  std::size_t chars = count_chars(line, steps);
  std::size_t available = chars >= spot.column ? chars - (spot.column - 1) : 0;
  marks.append(std::max<std::size_t>(1, std::min<std::size_t>(spot.length, available)), '^');
  return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}\n{}", spot.line,
                     spot.column, gutter, number, line, marks, fault.reason);
}

}  // namespace kelvaro::platform::toml
