// Settings files: the catalogue of a program's controls, a strict JSON reader, the checks of a
// file or a --set entry, and the writer. See settings.h.
//
// The reader is our own and deliberately small: a settings file is one object of texts, and
// the checks need what general JSON libraries hide (duplicate names, where each entry sits in
// the file, invalid UTF-8). Everything it accepts is bounded by the file-size cap, and its
// nesting by a small depth limit, so no input makes it allocate without bound or recurse
// deep.
#include "panel/settings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace vireo::panel {

namespace {

// Check refuses any file whose "format" member is not exactly this text. SettingsJson writes the
// same text as a literal, so the two must change together.
constexpr std::string_view kFormat = "vireo-settings";
// Value fails once depth exceeds this. The file's object is depth 0, so values may sit at depths 0
// to 16, and a value at depth 17 is refused. This bounds the recursion through Value, Object and
// Array.
constexpr int kMaxDepth = 16;
// A settings file uses two levels: the file's object and "controls". Deeper values are
// checked for form and then dropped, and no object may hold more members than this (a
// program has a few hundred controls), so memory stays a small multiple of what is needed.
constexpr int kKeptDepth = 2;
// Counted per object at any depth, including the deeper objects whose members are dropped. The
// 4097th name in one object is refused before its text is read.
constexpr std::size_t kMaxMembers = 4096;
// Names and texts longer than this are cut by Shown, so one huge entry cannot flood an error
// message.
constexpr std::size_t kShownLength = 48;  // longer names are cut in messages

// ---------------------------------------------------------------------------------------
// Texts in messages

void AppendHex4(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// A text as a message shows it: in double quotes, control characters written out, cut after
// `limit` bytes (at a character boundary).
std::string Shown(std::string_view text, std::size_t limit = kShownLength) {
  std::string out = "\"";
  // The cut point starts at the limit and is then moved back to a character boundary.
  std::size_t end = std::min(text.size(), limit);
  // Steps back over continuation bytes (10xxxxxx) so a multi-byte character is not split. With a
  // limit of 48 and a two-byte character at bytes 47–48, end becomes 47, and 47 bytes are shown
  // before the "...".
  while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      AppendHex4(out, c);
    } else if (c == '"' || c == '\\') {
      // Quote and backslash are escaped, so the shown text reads as one quoted JSON-like text.
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  // "..." marks only a real cut. A text that fits is shown whole, with no ellipsis.
  if (end < text.size()) out += "...";
  return out + "\"";
}

// "a", "a" or "b", "a", "b" or "c"
std::string Alternatives(const std::vector<IndicatorText>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // ", " goes between items and " or " before the last one. One text gives just "a", and three
    // texts give "a", "b" or "c".
    if (i > 0) out += i + 1 == texts.size() ? " or " : ", ";
    out += Shown(texts[i].text);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// UTF-8

// Length of the well-formed UTF-8 sequence at text[at], or 0 (overlong forms, surrogates and
// code points above U+10FFFF are not well formed).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  // Past the end the lambda returns 0, which no continuation range accepts. A sequence cut short
  // by the end of text therefore yields 0 without reading beyond it.
  const auto byte = [&](std::size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
  };
  const unsigned b0 = byte(0);
  // The default range 0x80–0xBF is any continuation byte. The narrowed ranges below rule out
  // overlong forms, surrogates and code points above U+10FFFF.
  const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return byte(i) >= lo && byte(i) <= hi;
  };
  if (b0 < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong two-byte forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  // After E0 a second byte below A0 would encode a code point under U+0800 in three bytes, which
  // is overlong.
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  // After ED the second byte is held to 80–9F, which excludes the surrogates U+D800–U+DFFF.
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  // After F0 a second byte below 90 would be overlong. After F4 (below) it is held to 80–8F so the
  // code point stays at or below U+10FFFF.
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  // F5–FF, and a continuation byte where a lead byte is due, start no valid sequence.
  return 0;
}

// Walks the text one sequence at a time and fails on the first malformed one. Empty text counts as
// UTF-8.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The length of well-formed UTF-8 as the window counts it: UTF-16 units.
std::size_t Utf16Length(std::string_view text) {
  // Callers pass only text that String or IsUtf8 has already accepted. Each lead byte starts one
  // character (one unit), and a four-byte lead (F0 and above) adds a second unit for the surrogate
  // pair. For example, a one-byte, a three-byte and a four-byte character count 1 + 1 + 2 = 4.
  std::size_t units = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++units;  // a character starts here
    if (c >= 0xF0) ++units;           // and needs a surrogate pair
  }
  return units;
}

// Encodes one code point in 1 to 4 bytes. Escape passes only non-surrogate values up to 0x10FFFF;
// U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

// ---------------------------------------------------------------------------------------
// JSON, read strictly (RFC 8259, nothing more)

struct Json {
  // The parsed tree. Only objects at depths 0 and 1 keep their members, and arrays keep none, so
  // the tree holds little more than the file's object and its "controls".
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  // A number keeps its token unconverted (for example "1.0"), and Check converts it where needed.
  std::string text;                // a string's content, or the token of a number or bool
  std::vector<Json> items;         // object member values (lists keep none)
  std::vector<std::string> names;  // object member names, in file order
  // Parallel to names and items. Check turns these offsets into line numbers for duplicate and
  // unknown names.
  std::vector<std::size_t> at;     // where each member's name starts (byte offset)
  // Offset after leading whitespace, so errors about a value point at its first byte.
  std::size_t offset = 0;          // where the value starts
};

// The words messages use for a value's kind. The final return is reached only by a value outside
// the enumerators.
const char* KindName(Json::Kind kind) {
  switch (kind) {
    case Json::Kind::kNull:
      return "null";
    case Json::Kind::kBool:
      return "true or false";
    case Json::Kind::kNumber:
      return "a number";
    case Json::Kind::kString:
      return "a text";
    case Json::Kind::kArray:
      return "a list";
    case Json::Kind::kObject:
      return "an object";
  }
  return "a value";
}

// Thrown at the first error. ParseSettings turns the offset into a line and column.
struct JsonFailure {
  std::size_t offset;
  std::string why;
};

// Recursive descent over a view it does not own, so the text must outlive the reader. pos_ only
// moves forward, except where Escape rewinds to point an error at the escape's start.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // Exactly one value, then only whitespace, may make up the document.
  Json Document() {
    Json value = Value(0);
    SkipSpace();
    if (pos_ < s_.size()) Fail("more text after the end of the settings object");
    return value;
  }

  // Only the four JSON whitespace bytes are skipped. A form feed or non-breaking space is an
  // error.
  void SkipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Skip does no bounds check. ParseSettings calls it only after seeing the three bytes.
  void Skip(std::size_t n) { pos_ += n; }
  bool AtEnd() const { return pos_ >= s_.size(); }

 private:
  // The offset is pos_ at the moment of failure, so callers move pos_ first when the message
  // should point elsewhere.
  [[noreturn]] void Fail(const std::string& why) { throw JsonFailure{pos_, why}; }
  [[noreturn]] void FailAtEnd() {
    throw JsonFailure{s_.size(), "the file ends in the middle of the settings (cut short?)"};
  }
  // Reaching the end where a byte is due ends the parse with the "cut short" message at the text's
  // end.
  char Peek() {
    if (AtEnd()) FailAtEnd();
    return s_[pos_];
  }
  [[noreturn]] void FailUnexpected(const char* expected) {
    // Printable ASCII is quoted as a character, and any other byte is given as 0xNN, so no raw
    // byte reaches the message.
    const auto c = static_cast<unsigned char>(Peek());
    std::string found;
    if (c >= 0x20 && c < 0x7F) {
      found = std::string("'") + static_cast<char>(c) + "'";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      found = std::string("the byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
    }
    Fail(std::string("expected ") + expected + ", found " + found);
  }

  Json Value(int depth) {
    // The depth is checked before anything is read, so even a deeply nested empty list is refused.
    if (depth > kMaxDepth) Fail("nested more than " + std::to_string(kMaxDepth) + " deep");
    SkipSpace();
    Json v;
    v.offset = pos_;
    const char c = Peek();
    if (c == '{') {
      Object(v, depth);
    } else if (c == '[') {
      Array(v, depth);
    } else if (c == '"') {
      v.kind = Json::Kind::kString;
      v.text = String();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = Json::Kind::kNumber;
      v.text = Number();
    } else if (Literal("true") || Literal("false")) {
      v.kind = Json::Kind::kBool;
      v.text = s_[v.offset] == 't' ? "true" : "false";
    } else if (Literal("null")) {
      v.kind = Json::Kind::kNull;
    } else {
      FailUnexpected("a value");
    }
    return v;
  }

  // substr clamps at the end of text, so a tail shorter than the word fails the compare.
  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  void Object(Json& v, int depth) {
    v.kind = Json::Kind::kObject;
    std::size_t members = 0;
    // Steps over the '{' that Value peeked.
    ++pos_;
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      SkipSpace();
      if (Peek() != '"') FailUnexpected("a name in double quotes");
      // The count is raised before the name is parsed, so the error points at the opening quote of
      // the 4097th name.
      if (++members > kMaxMembers) {
        Fail("more than " + std::to_string(kMaxMembers) + " entries in one object");
      }
      // The offset of the name's opening quote is kept for Check's messages.
      const std::size_t at = pos_;
      std::string name = String();
      SkipSpace();
      if (Peek() != ':') FailUnexpected("':' after the name");
      ++pos_;
      Json value = Value(depth + 1);
      // The file's object (depth 0) and "controls" (depth 1) keep their members. Anything deeper
      // is checked for form and dropped, but the value itself keeps its kind, so Check still sees
      // an object inside "controls" and refuses it.
      if (depth < kKeptDepth) {
        v.at.push_back(at);
        v.names.push_back(std::move(name));
        v.items.push_back(std::move(value));
      }
      SkipSpace();
      // After a comma the loop expects another name. A trailing comma before '}' is refused at the
      // '}' as "expected a name in double quotes".
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() != '}') FailUnexpected("',' or '}'");
      ++pos_;
      return;
    }
  }

  void Array(Json& v, int depth) {
    v.kind = Json::Kind::kArray;
    ++pos_;
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      return;
    }
    for (;;) {
      // Values are parsed for form and depth and then discarded. A trailing comma fails here with
      // "expected a value".
      Value(depth + 1);  // a settings file holds no list; only its form is checked
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() != ']') FailUnexpected("',' or ']'");
      ++pos_;
      return;
    }
  }

  // Reads exactly four digits in either case, most significant first; "00e9" gives 0xE9. A non-hex
  // byte or the end of text fails.
  std::uint32_t Hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        FailUnexpected("four hex digits after \\u");
      }
      ++pos_;
    }
    return value;
  }

  std::string String() {
    // The caller has seen the opening quote.
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      const auto c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      // JSON forbids raw bytes below 0x20 inside a string. DEL is not in that range and is
      // accepted raw here.
      if (c < 0x20) Fail("a control character inside a text (write it as \\u00XX)");
      if (c == '\\') {
        ++pos_;
        Escape(out);
        continue;
      }
      // A multi-byte character is validated in full and copied unchanged, so the result holds only
      // well-formed UTF-8.
      const std::size_t n = Utf8Length(s_, pos_);
      if (n == 0) Fail("a byte that is not UTF-8 text");
      out.append(s_.substr(pos_, n));
      pos_ += n;
    }
  }

  // Runs with pos_ just past the backslash.
  void Escape(std::string& out) {
    const char c = Peek();
    ++pos_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        break;
      default:
        // Steps back so the message shows the unknown escape letter rather than the byte after it.
        --pos_;
        FailUnexpected("an escape (\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u)");
    }
    // pos_ is just past the 'u', so start is the backslash, and the errors below point at the
    // whole escape.
    const std::size_t start = pos_ - 2;
    std::uint32_t cp = Hex4();
    // A low surrogate with no high one before it has no code point of its own.
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      pos_ = start;
      Fail("a lone low surrogate \\u escape");
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (s_.substr(pos_, 2) != "\\u") {
        pos_ = start;
        Fail("a high surrogate \\u escape without its low half");
      }
      pos_ += 2;
      const std::uint32_t low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) {
        pos_ = start;
        Fail("a high surrogate \\u escape without its low half");
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, cp);
  }

  std::string Number() {
    const std::size_t start = pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    // Indexing is safe here because Value has already peeked this byte.
    if (s_[pos_] == '-') ++pos_;
    // A leading zero takes only the zero. In "01" the number ends after 0, and the caller then
    // fails at the '1'.
    if (Peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      // A '-' with no digit after it fails here.
      FailUnexpected("a digit");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) FailUnexpected("a digit after the decimal point");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) FailUnexpected("a digit in the exponent");
    }
    // The token is returned unconverted, so this reader loses no precision.
    return std::string(s_.substr(start, pos_ - start));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// "line 3, column 14" of a byte offset; columns count characters.
std::string Where(std::string_view text, std::size_t offset) {
  // The offset is clamped because FailAtEnd reports the text's size as its offset.
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  // Only lead bytes advance the column, so a multi-byte character counts as one column. An offset
  // just past a leading "é" gives column 2.
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Check reports only the line, and counts newlines before the offset plus one.
std::string LineOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return "line " +
         std::to_string(1 + std::count(text.begin(),
                                       text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// ---------------------------------------------------------------------------------------
// JSON, written

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          AppendHex4(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The catalogue

Catalogue::Catalogue(ProgramIdentity program, int cells, const ElementSet& elements)
    : program_(std::move(program)), cells_(cells) {
  // The order of the pushes below defines Controls(), and SettingsJson pairs its texts with that
  // order. Each cell gets three edits: CH<c>_Amp_Gain, _ADC_Gain and _Out_Gain.
  for (int c = 0; c < cells; ++c) {
    const std::string ch = "CH" + std::to_string(c);
    for (const char* row : {"_Amp_Gain", "_ADC_Gain", "_Out_Gain"}) AddEdit(ch + row);
  }
  // One base-address edit follows the channel fields, whatever the cell count.
  AddEdit("Base_Address_edit");

  // Maps the indicator texts to flag values, false as 0 and true as 1.
  const std::vector<IndicatorText> on_off = {{"OFF", 0}, {"ON", 1}};
  for (std::size_t i = 0; i < elements.chem.size(); ++i) {
    const std::string n = elements.chem[i].name;
    // AddFlag makes the slot, with the name of the button that toggles it, and the status
    // indicator shows that slot.
    AddIndicator(n + "_status",
                 AddFlag(FlagTable::kChemEnabled, static_cast<int>(i), n + "_enable"), on_off);
    for (const auto& field : kChemFields) AddEdit(n + "_" + field.suffix);
  }
  for (std::size_t j = 0; j < elements.elec.size(); ++j) {
    const ElecElement& e = elements.elec[j];
    const std::string n = e.name;
    const int index = static_cast<int>(j);
    AddIndicator(n + "_status", AddFlag(FlagTable::kElecEnabled, index, n + "_enable"), on_off);
    // The rectifier indicator shows STD for 0 and RECT for 1.
    AddIndicator(n + "_rectifier_status", AddFlag(FlagTable::kElecRectify, index, n + "_rect_norm"),
                 {{"STD", 0}, {"RECT", 1}});
    // One flag, the "+ cell", shown twice: pos_cell shows it, neg_cell the other cell.
    const std::size_t pair = AddFlag(FlagTable::kElecPositiveCell, index, n + "_positive_cell");
    // Texts are the cell numbers as decimal text.
    const std::string a = std::to_string(e.a);
    const std::string b = std::to_string(e.b);
    // pos_cell shows the flag's cell and neg_cell the other one. With a = 0, b = 1 and the flag at
    // 1, pos_cell shows "1" and neg_cell shows "0".
    AddIndicator(n + "_pos_cell", pair, {{a, e.a}, {b, e.b}});
    AddIndicator(n + "_neg_cell", pair, {{b, e.a}, {a, e.b}});
    for (const auto& field : kElecFields) AddEdit(n + "_" + field.suffix);
  }
  std::vector<IndicatorText> cell_numbers;
  // An HH cell indicator offers one text per cell, 0 to cells - 1.
  for (int c = 0; c < cells; ++c) cell_numbers.push_back({std::to_string(c), c});
  for (int k = 0; k < elements.hh_count; ++k) {
    const std::string n = HHName(k);
    // HHEnableButtonName keeps the odd lower-case name of I1's button.
    AddIndicator(n + "_status", AddFlag(FlagTable::kHHEnabled, k, HHEnableButtonName(k)), on_off);
    AddIndicator(n + "_Cell_number_status", AddFlag(FlagTable::kHHCell, k, n + "_Cell_number"),
                 cell_numbers);
    for (const auto& field : kHHFields) AddEdit(n + "_" + field.suffix);
  }

  // A permutation of control indices sorted by name lets Find binary-search while controls_ keeps
  // its build order for the writer.
  by_name_.resize(controls_.size());
  for (std::size_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
  std::sort(by_name_.begin(), by_name_.end(),
            [this](std::size_t x, std::size_t y) { return controls_[x].name < controls_[y].name; });
}

std::size_t Catalogue::AddEdit(const std::string& name) {
  // Edit slots carry kChemEnabled and index 0 only as filler. is_edit is what marks them, and each
  // edit has its own slot and one control.
  slots_.push_back({true, name, FlagTable::kChemEnabled, 0, {}});
  controls_.push_back({name, slots_.size() - 1, {}});
  return slots_.size() - 1;
}

// A flag slot has no control of its own, and one or more indicators show it.
std::size_t Catalogue::AddFlag(FlagTable table, int index, std::string button) {
  slots_.push_back({false, {}, table, index, std::move(button)});
  return slots_.size() - 1;
}

// The indicator refers to an existing slot, and several indicators may refer to the same one.
void Catalogue::AddIndicator(std::string name, std::size_t slot, std::vector<IndicatorText> texts) {
  controls_.push_back({std::move(name), slot, std::move(texts)});
}

const SettingsControl* Catalogue::Find(std::string_view name) const {
  // Lower_bound over the sorted indices finds the first control whose name is not less than the
  // one sought.
  const auto it =
      std::lower_bound(by_name_.begin(), by_name_.end(), name,
                       [this](std::size_t i, std::string_view n) { return controls_[i].name < n; });
  // nullptr is returned when no control has exactly this name.
  if (it == by_name_.end() || controls_[*it].name != name) return nullptr;
  return &controls_[*it];
}

// Returns the first text shown for the value, or nullptr when none matches, as for any edit
// control, which has no texts.
const std::string* Catalogue::TextOf(const SettingsControl& control, int value) {
  for (const IndicatorText& t : control.texts) {
    if (t.value == value) return &t.text;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Settings

Settings::Settings(const Catalogue& catalogue)
    : catalogue_(&catalogue), slots_(catalogue.Slots().size()) {}

const std::string* Settings::Text(std::size_t slot) const {
  // at() throws for a slot beyond the catalogue's.
  const Entry& e = slots_.at(slot);
  // nullptr is returned for a slot never set and for a flag slot, which has a value but no text.
  return e.set && catalogue_->Slots()[slot].is_edit ? &e.text : nullptr;
}

std::optional<int> Settings::Value(std::size_t slot) const {
  const Entry& e = slots_.at(slot);
  // No value is returned for an unset slot or for an edit.
  if (!e.set || catalogue_->Slots()[slot].is_edit) return std::nullopt;
  return e.value;
}

// The checks shared by files and --set, entry by entry.
class SettingsReader {
 public:
  // Why `name` cannot be a control of this program, or empty.
  static std::string CheckName(const Catalogue& catalogue, std::string_view name,
                               const SettingsControl*& control) {
    // control is cleared first so a caller sees nullptr whenever a reason is returned.
    control = nullptr;
    // The control-character check runs before the lookup, so such a name gets its own message,
    // with its bytes written out by Shown.
    if (HasControlCharacter(name)) return Shown(name) + ": a name with a control character";
    control = catalogue.Find(name);
    if (control == nullptr) {
      return Shown(name) + " is not a control of " + catalogue.Program().name;
    }
    return {};
  }

  // Why `text` cannot be the text of `control`, or empty; `value` gets the flag value.
  static std::string CheckText(const SettingsControl& control, std::string_view text, int& value) {
    // An edit takes any text up to the field's length, counted in UTF-16 units as the window
    // counts it.
    if (control.texts.empty()) {
      if (Utf16Length(text) > kMaxEditTextLength) {
        return Shown(control.name) + ": a text longer than an edit field holds (" +
               std::to_string(kMaxEditTextLength) + " characters)";
      }
      return {};
    }
    // An indicator accepts only one of its own texts, byte for byte, and the match gives the flag
    // value.
    for (const IndicatorText& t : control.texts) {
      if (t.text == text) {
        value = t.value;
        return {};
      }
    }
    // For example, X cannot show "MAYBE"; it shows "OFF" or "ON".
    return Shown(control.name) + " cannot show " + Shown(text) + "; it shows " +
           Alternatives(control.texts);
  }

  static Settings Check(const Catalogue& catalogue, const Json& doc, std::string_view text,
                        const std::string& source) {
    // The path is shown up to 4096 bytes, enough for a real path without an unbounded message.
    const std::string refused = "Settings file " + Shown(source, 4096) + " refused: ";
    auto fail = [&](std::size_t offset, const std::string& why) -> SettingsError {
      return SettingsError(refused + LineOf(text, offset) + ": " + why);
    };
    // Each check below throws at the first failure. The order decides which single reason a bad
    // file gets.
    if (doc.kind != Json::Kind::kObject) {
      throw fail(doc.offset,
                 std::string("the file holds ") + KindName(doc.kind) + ", not a settings object");
    }
    // Top-level duplicates are found by pairwise compare, which is cheap for the few names a valid
    // file has.
    for (std::size_t i = 0; i < doc.names.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (doc.names[j] == doc.names[i])
          throw fail(doc.at[i], Shown(doc.names[i]) + " appears twice");
      }
    }
    // member returns the first match, and duplicates are already refused above.
    auto member = [&](std::string_view name) -> const Json* {
      for (std::size_t i = 0; i < doc.names.size(); ++i) {
        if (doc.names[i] == name) return &doc.items[i];
      }
      return nullptr;
    };
    const std::string not_ours = "not a Vireo settings file";

    // "format" is checked first, so a file of some other kind is named as "not a Vireo settings
    // file" rather than by its first odd member.
    const Json* format = member("format");
    if (format == nullptr) throw fail(doc.offset, "no \"format\": " + not_ours);
    if (format->kind != Json::Kind::kString || format->text != kFormat) {
      throw fail(format->offset, "\"format\" is not \"vireo-settings\": " + not_ours);
    }
    const Json* version = member("format_version");
    if (version == nullptr) throw fail(doc.offset, "no \"format_version\"");
    // A non-number leaves 0.0, and so does a token from_chars cannot fully convert. Only numbers
    // equal to 1 pass, so 1, 1.0 and 10e-1 are accepted.
    double version_number = 0.0;
    if (version->kind == Json::Kind::kNumber) {
      const std::string& t = version->text;
      std::from_chars(t.data(), t.data() + t.size(), version_number);
    }
    if (version_number != 1.0) {
      // The message shows what the file held, in a form that fits its kind.
      throw fail(version->offset, "\"format_version\" is " +
                                      (version->kind == Json::Kind::kString ? Shown(version->text)
                                       : version->kind == Json::Kind::kNumber
                                           ? version->text
                                           : std::string(KindName(version->kind))) +
                                      "; this program reads settings of format version 1");
    }
    const Json* program = member("program");
    if (program == nullptr) throw fail(doc.offset, "no \"program\"");
    if (program->kind != Json::Kind::kString) {
      throw fail(program->offset, "\"program\" is not a text");
    }
    // A file saved by one program is refused by the other, because the catalogues differ.
    if (program->text != catalogue.Program().name) {
      throw fail(program->offset, "the file holds settings of " + Shown(program->text) +
                                      ", and this program is " + catalogue.Program().name);
    }
    // program_version and saved_utc must be texts, but their content is not checked. Any other
    // name outside the six known ones is refused.
    for (std::size_t i = 0; i < doc.names.size(); ++i) {
      const std::string& name = doc.names[i];
      if (name == "program_version" || name == "saved_utc") {
        if (doc.items[i].kind != Json::Kind::kString) {
          throw fail(doc.at[i], Shown(name) + " is not a text");
        }
      } else if (name != "format" && name != "format_version" && name != "program" &&
                 name != "controls") {
        throw fail(doc.at[i], Shown(name) +
                                  " is not part of a settings file (format, "
                                  "format_version, program, program_version, "
                                  "saved_utc, controls)");
      }
    }
    const Json* controls = member("controls");
    if (controls == nullptr) throw fail(doc.offset, "no \"controls\"");
    if (controls->kind != Json::Kind::kObject) {
      throw fail(controls->offset, "\"controls\" is not an object of control names and texts");
    }

    Settings settings(catalogue);
    // For each slot, the index plus one of the "controls" member that set it, with 0 for none.
    // This lets a clash name the earlier member.
    std::vector<std::size_t> set_by(catalogue.Slots().size(), 0);  // member index + 1
    for (std::size_t i = 0; i < controls->names.size(); ++i) {
      const std::string& name = controls->names[i];
      const std::size_t at = controls->at[i];
      const Json& value = controls->items[i];
      const SettingsControl* control = nullptr;
      // The name is checked before the duplicate test, so an unknown name that is also repeated is
      // reported as unknown.
      if (std::string why = CheckName(catalogue, name, control); !why.empty()) throw fail(at, why);
      for (std::size_t j = 0; j < i; ++j) {
        if (controls->names[j] == name) throw fail(at, Shown(name) + " appears twice");
      }
      if (value.kind != Json::Kind::kString) {
        throw fail(at, Shown(name) + " holds " + KindName(value.kind) +
                           "; a control's value is a text in double quotes");
      }
      int flag = 0;
      if (std::string why = CheckText(*control, value.text, flag); !why.empty()) {
        throw fail(at, why);
      }
      Settings::Entry& entry = settings.slots_[control->slot];
      // Only a junction's pos_cell and neg_cell share a slot. They must give the same flag value:
      // with cells 0 and 1, pos_cell "1" gives 1 and neg_cell "1" gives 0, so the pair is refused,
      // while pos "1" with neg "0" agree.
      if (set_by[control->slot] != 0 && entry.value != flag) {
        // The two indicators of a junction's pair, naming one cell twice.
        const std::size_t other = set_by[control->slot] - 1;
        throw fail(at, Shown(name) + " " + Shown(value.text) + " and " +
                           Shown(controls->names[other]) + " " +
                           Shown(controls->items[other].text) +
                           " name the same cell; the + and - cell are the junction's two cells");
      }
      // For a shared slot, text holds the later indicator's text, and entries_ counts each
      // control, so a pair adds 2.
      set_by[control->slot] = i + 1;
      entry.set = true;
      entry.text = value.text;
      entry.value = flag;
      ++settings.entries_;
    }
    return settings;
  }
};

void Settings::Set(std::string_view assignment) {
  const std::string refused = "--set " + Shown(assignment, 4096) + " refused: ";
  // The split is at the first '=', so the text may itself contain '='. An empty name is then
  // refused as not a control.
  const std::size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) throw SettingsError(refused + "write it as NAME=TEXT");
  const std::string_view name = assignment.substr(0, eq);
  const std::string_view text = assignment.substr(eq + 1);
  // The whole assignment is checked, name and text, before either is used.
  if (!IsUtf8(assignment)) throw SettingsError(refused + "it is not UTF-8 text");
  const SettingsControl* control = nullptr;
  if (std::string why = SettingsReader::CheckName(*catalogue_, name, control); !why.empty()) {
    throw SettingsError(refused + why);
  }
  int flag = 0;
  if (std::string why = SettingsReader::CheckText(*control, text, flag); !why.empty()) {
    throw SettingsError(refused + why);
  }
  // A later --set of the same slot overwrites the earlier one.
  Entry& entry = slots_[control->slot];
  entry.set = true;
  entry.text = std::string(text);
  entry.value = flag;
  ++entries_;
}

Settings ParseSettings(const Catalogue& catalogue, std::string_view text,
                       const std::string& source) {
  const std::string refused = "Settings file " + Shown(source, 4096) + " refused: ";
  // The cap is checked before any parsing, so the reader's memory use stays bounded by it.
  if (text.size() > kMaxSettingsFileBytes) {
    throw SettingsError(refused + "it holds " + std::to_string(text.size()) +
                        " bytes; a settings file holds at most " +
                        std::to_string(kMaxSettingsFileBytes));
  }
  JsonReader reader(text);
  // Offsets stay relative to the whole text, so line numbers in messages match the file.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") reader.Skip(3);  // a byte-order mark some editors add
  reader.SkipSpace();
  // Empty or whitespace-only text gets its own message rather than "cut short".
  if (reader.AtEnd()) throw SettingsError(refused + "the file is empty");
  Json doc;
  try {
    doc = reader.Document();
  } catch (const JsonFailure& failure) {
    // Parse errors give line and column, while Check's errors give the line only.
    throw SettingsError(refused + Where(text, failure.offset) + ": " + failure.why);
  }
  return SettingsReader::Check(catalogue, doc, text, source);
}

Settings ReadSettingsFile(const Catalogue& catalogue, const std::string& path) {
  namespace fs = std::filesystem;
  const std::string refused = "Settings file " + Shown(path, 4096) + " refused: ";
  std::error_code error;
  // fs::status follows symbolic links, so a link to a regular file is read.
  const fs::file_status status = fs::status(path, error);
  if (error) throw SettingsError(refused + "it cannot be read (" + error.message() + ")");
  if (fs::is_directory(status)) throw SettingsError(refused + "it is a folder, not a file");
  if (!fs::is_regular_file(status)) throw SettingsError(refused + "it is not a regular file");
  // An error from file_size is ignored here, and the read below still stops one byte past the cap.
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > kMaxSettingsFileBytes) {
    throw SettingsError(refused + "it holds " + std::to_string(size) +
                        " bytes; a settings file holds at most " +
                        std::to_string(kMaxSettingsFileBytes));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError(refused + "it cannot be opened");
  // Never more than the cap and one byte, even if the file grows while we read it.
  std::string text(kMaxSettingsFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read sets only failbit and eofbit, which is expected. Only badbit counts as a read
  // error.
  if (in.bad()) throw SettingsError(refused + "it cannot be read");
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParseSettings(catalogue, text, path);
}

// texts[i] belongs to Controls()[i] in catalogue order, and a missing entry is written as "". The
// fixed members match what Check requires, so ParseSettings can read the output back.
std::string SettingsJson(const Catalogue& catalogue, const std::vector<std::string>& texts,
                         const std::string& saved_utc) {
  std::string out = "{\n  \"format\": \"vireo-settings\",\n  \"format_version\": 1,\n";
  out += "  \"program\": ";
  AppendQuoted(out, catalogue.Program().name);
  out += ",\n  \"program_version\": ";
  AppendQuoted(out, catalogue.Program().version);
  out += ",\n  \"saved_utc\": ";
  AppendQuoted(out, saved_utc);
  out += ",\n  \"controls\": {";
  const auto& controls = catalogue.Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    AppendQuoted(out, controls[i].name);
    out += ": ";
    AppendQuoted(out, i < texts.size() ? texts[i] : std::string());
  }
  out += "\n  }\n}\n";
  return out;
}

// Uses the POSIX gmtime_r. The 20-character result (year-month-dayThour:minute:secondZ) fits the
// 32-byte buffer.
std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace vireo::panel
