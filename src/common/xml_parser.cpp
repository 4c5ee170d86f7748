// The single-pass XML parser: builds each element in place inside its parent and
// reports malformed text as ParseError with line, position and the partial element.
#include "common/xml_parser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/debug_log.h"
#include "common/xml_chars.h"
#include "common/xml_writer.h"

namespace lanprobe {

namespace {

// Stop sets of the scanning loops, one bit per kind of byte.
enum ScanClass : uint8_t {
  kScanSpace = 1 << 0,
  kScanLess = 1 << 1,     // '<': markup, or a comment opener
  kScanGreater = 1 << 2,  // '>'
  kScanQuote = 1 << 3,    // '"' or '\''
  kScanEquals = 1 << 4,   // '='
  kScanSlash = 1 << 5,    // '/'
  kScanSpecial = 1 << 6,  // '&' or a byte that is not valid text: a value needs more work
};

constexpr std::array<uint8_t, 256> MakeScanTable() {
  std::array<uint8_t, 256> table{};
  table['\t'] = table['\n'] = table['\r'] = table[' '] = kScanSpace;
  table['<'] = kScanLess;
  table['>'] = kScanGreater;
  table['"'] = table['\''] = kScanQuote;
  table['='] = kScanEquals;
  table['/'] = kScanSlash;
  table['&'] = kScanSpecial;
  for (int c = 0; c < 256; ++c) {
    if (!xml_chars::IsValidText(static_cast<char>(c)))
      table[static_cast<size_t>(c)] |= kScanSpecial;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kScan = MakeScanTable();

inline uint8_t ScanOf(char c) {
  return kScan[static_cast<unsigned char>(c)];
}

// Bytes that may end or mark an attribute value.
constexpr uint8_t kValueStops = kScanQuote | kScanLess | kScanGreater | kScanSpecial;

// The wide scan below takes these bytes, and every byte below space, as stops.
constexpr bool WideScanCoversValueStops() {
  for (int c = 0; c < 256; ++c) {
    const bool wide =
        c < 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&' || c == 0xFF;
    if ((kScan[static_cast<size_t>(c)] & kValueStops) != 0 && !wide) return false;
  }
  return true;
}
static_assert(WideScanCoversValueStops());

// The first byte at or after `pos` that may end or mark an attribute value, or
// the end of the text. Sixteen bytes are looked at a time while none of them can
// be one; a byte the wide scan stops at for nothing (a tab, say) is passed by the
// byte loop after it.
size_t ValueStop(std::string_view text, size_t pos) {
#if defined(__SSE2__)
  const char* data = text.data();
  while (text.size() - pos >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    __m128i hit = _mm_or_si128(is('"'), is('\''));
    hit = _mm_or_si128(hit, _mm_or_si128(is('<'), is('>')));
    hit = _mm_or_si128(hit, _mm_or_si128(is('&'), is(static_cast<char>(0xFF))));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const int mask = _mm_movemask_epi8(_mm_or_si128(hit, low));
    if (mask != 0) {
      pos += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      break;
    }
    pos += 16;
  }
#endif
  while (pos < text.size() && (ScanOf(text[pos]) & kValueStops) == 0) ++pos;
  return pos;
}

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";

struct Entity {
  std::string_view sequence;
  char character;
};

constexpr std::array<Entity, 8> kEntities = {{
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&amp;", '&'},
    {"&apos;", '\''},
    {"&quot;", '"'},
    {"&#10;", '\n'},
    {"&#13;", '\r'},
    {"&#09;", '\t'},
}};

void DecodeInto(std::string& out, std::string_view text) {
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) {
    out.assign(text);
    return;
  }
  out.clear();
  out.reserve(text.size());
  size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(from, amp - from));
    const std::string_view rest = text.substr(amp);
    from = amp + 1;
    char decoded = '&';
    for (const Entity& entity : kEntities) {
      if (rest.starts_with(entity.sequence)) {
        decoded = entity.character;
        from = amp + entity.sequence.size();
        break;
      }
    }
    out += decoded;
    amp = text.find('&', from);
  }
  out.append(text.substr(from));
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void StoreValue(std::string& value, std::string_view raw, bool special) {
  if (!special) {
    value.assign(raw);
    return;
  }
  DecodeInto(value, raw);
  value.resize(xml_chars::ValidTextLength(value));
}

}  // namespace

class XmlParser {
 public:
  XmlParser(std::string_view text, size_t lineBase, XmlParseOptions options, XmlArena& arena,
            const XmlParser* outer = nullptr, size_t outerOffset = 0)
      : text_(text),
        lineBase_(lineBase),
        options_(options),
        arena_(arena),
        outer_(outer),
        outerOffset_(outerOffset) {}

  /// `depth`: nesting levels already used by enclosing parses.
  std::optional<size_t> ParseTop(XmlObject& element, size_t offset, unsigned depth = 0) {
    return Parse(&element, offset, depth, false);
  }

 private:
  /// The element being parsed at one level of the recursion.
  struct Level {
    XmlObject* element;     // null: parsed only to find its end
    size_t start;           // where its text starts (for the debug log)
    std::string_view name;  // the tag name, once read
    bool nested;            // below the top element of this parse
  };

  struct StartTag {
    size_t end;  // just after the '>'
    bool empty;  // closed by "/>"
  };

  struct PendingAttribute {
    std::string_view name;
    std::string_view rawValue;
    bool special;  // holds an entity or an invalid byte
  };

  size_t size() const { return text_.size(); }

  bool CommentAt(size_t pos) const {
    return text_.size() - pos >= kCommentOpen.size() &&
           std::memcmp(text_.data() + pos, kCommentOpen.data(), kCommentOpen.size()) == 0;
  }

  /// From a comment opener to just after its matching closer; comments nest.
  /// An unterminated comment runs to the end of the text.
  size_t SkipComment(size_t pos) const {
    size_t depth = 0;
    while (pos < size()) {
      const std::string_view rest = text_.substr(pos);
      if (rest.starts_with(kCommentOpen)) {
        ++depth;
        pos += kCommentOpen.size();
      } else if (rest.starts_with(kCommentClose)) {
        pos += kCommentClose.size();
        if (--depth == 0) return pos;
      } else {
        ++pos;
      }
    }
    return size();
  }

  size_t SkipSpaceAndComments(size_t pos) const {
    while (pos < size()) {
      if (xml_chars::IsWhitespace(text_[pos])) {
        ++pos;
      } else if (CommentAt(pos)) {
        pos = SkipComment(pos);
      } else {
        break;
      }
    }
    return pos;
  }

  std::optional<size_t> Parse(XmlObject* element, size_t pos, unsigned depth, bool nested);
  size_t Instruction(Level& level, size_t pos, unsigned depth);
  void Declaration(Level& level, size_t pos, size_t close, unsigned depth);
  StartTag Attributes(Level& level, size_t pos);
  StartTag SkipAttributes(Level& level, size_t pos);
  size_t Content(Level& level, size_t pos, unsigned depth);
  size_t Child(Level& level, size_t pos, unsigned depth, bool store);
  void ReserveChildren(XmlObject& parent, size_t contentStart, size_t pos) const;
  size_t EndContent(Level& level, bool store, size_t end) const;
  void FlushAttributes(Level& level);
  void FlushManyAttributes(XmlObject::AttributeList& attributes);

  std::pair<size_t, size_t> LocationOf(size_t at) const;
  [[noreturn]] void Fail(const Level& level, size_t at, const std::string& message) const;

  std::string_view text_;
  size_t lineBase_;
  XmlParseOptions options_;
  XmlArena& arena_;  // where the attributes of the elements parsed are kept
  // A declaration is parsed from a rewritten copy of its text; positions in its
  // errors are mapped back to the text the outer parser reads.
  const XmlParser* outer_;
  size_t outerOffset_;
  std::vector<PendingAttribute> pending_;
};

std::optional<size_t> XmlParser::Parse(XmlObject* element, size_t pos, unsigned depth,
                                       bool nested) {
  Level level{element, pos, {}, nested};

  // Before the start tag: white space, comments, processing instructions.
  for (;;) {
    pos = SkipSpaceAndComments(pos);
    if (pos >= size()) return std::nullopt;
    if (text_[pos] != '<') Fail(level, pos + 1, "Left angle bracket character expected");
    if (pos + 1 < size() && text_[pos + 1] == '?') {
      pos = Instruction(level, pos, depth);
      continue;
    }
    break;
  }
  level.start = pos;

  // Tag name: up to white space, '>' or "/>".
  const size_t nameStart = SkipSpaceAndComments(pos + 1);
  size_t p = nameStart;
  for (;;) {
    while (p < size() &&
           (ScanOf(text_[p]) & (kScanSpace | kScanLess | kScanGreater | kScanSlash)) == 0) {
      ++p;
    }
    if (p >= size()) {
      level.name = text_.substr(nameStart);
      if (element != nullptr) element->name.assign(level.name);
      Fail(level, size(), "Missing end tag: " + std::string(level.name));
    }
    const char c = text_[p];
    if (c == '<' && CommentAt(p)) {
      p = SkipComment(p);
    } else if (c == '<' || (c == '/' && (p + 1 >= size() || text_[p + 1] != '>'))) {
      ++p;
    } else {
      break;
    }
  }
  level.name = text_.substr(nameStart, p - nameStart);
  if (element != nullptr) element->name.assign(level.name);
  const bool endedBySpace = xml_chars::IsWhitespace(text_[p]);
  if (level.name.empty() || xml_chars::IsBadName(level.name)) {
    Fail(level, p + 1,
         endedBySpace ? "Invalid tag name: " + std::string(level.name) : "Invalid tag name");
  }

  if (text_[p] == '/') return p + 2;  // "/>"
  StartTag tag{p + 1, false};
  if (endedBySpace) tag = element != nullptr ? Attributes(level, p) : SkipAttributes(level, p);
  if (tag.empty) return tag.end;
  return Content(level, tag.end, depth);
}

size_t XmlParser::Instruction(Level& level, size_t pos, unsigned depth) {
  const size_t close = text_.find("?>", pos + 2);
  if (close == std::string_view::npos) Fail(level, pos + 2, "Missing end tag: <?");
  const size_t end = close + 2;
  if (level.element == nullptr) return end;  // skipped unchecked
  const std::string_view whole = text_.substr(pos, end - pos);
  const bool declaration =
      whole.size() > 6 && SameName(whole.substr(2, 3), "xml") && xml_chars::IsWhitespace(whole[5]);
  if (declaration) {
    Declaration(level, pos, close, depth);
  } else {
    level.element->MutableExtras().instructions.emplace_back(whole);
  }
  return end;
}

// "<?xml a='1'?>" is read as the element "<xml a='1'/>"; its attributes become
// the declaration. Only the top element keeps one: nested ones are dropped, as
// adding a child drops its declaration.
void XmlParser::Declaration(Level& level, size_t pos, size_t close, unsigned depth) {
  std::string rewritten;
  rewritten.reserve(close - pos + 1);
  rewritten += '<';
  rewritten.append(text_.substr(pos + 2, close - pos - 2));
  rewritten += "/>";
  XmlObject declaration;
  XmlParseOptions options = options_;
  options.shallow = false;
  XmlParser inner(rewritten, 0, options, arena_, this, pos);
  inner.ParseTop(declaration, 0, depth);
  if (!level.nested) {
    level.element->MutableExtras().declaration = std::move(declaration.attributes_);
  }
}

XmlParser::StartTag XmlParser::Attributes(Level& level, size_t pos) {
  pending_.clear();
  // Every step ends the start tag at a '>', even inside a quoted value, and skips
  // comments wherever they begin.
  const auto fail = [&](size_t at, const std::string& message) {
    FlushAttributes(level);
    Fail(level, at, message);
  };
  const auto close = [&](size_t at) -> StartTag {
    FlushAttributes(level);
    return {at + 1, text_[at - 1] == '/'};
  };
  const auto missingEnd = [&] { fail(size(), "Missing end tag: " + std::string(level.name)); };
  // Next byte that is not white space (nor, before a name, '/') outside comments.
  const auto skip = [&](size_t p, uint8_t skipped) {
    for (;;) {
      while (p < size() && (ScanOf(text_[p]) & skipped) != 0) ++p;
      if (p < size() && text_[p] == '<' && CommentAt(p)) {
        p = SkipComment(p);
        continue;
      }
      return p;
    }
  };

  for (;;) {
    pos = skip(pos, kScanSpace | kScanSlash);
    if (pos >= size()) missingEnd();
    if (text_[pos] == '>') return close(pos);

    // The name runs to white space or '='.
    const size_t nameStart = pos;
    for (;;) {
      while (pos < size() &&
             (ScanOf(text_[pos]) & (kScanSpace | kScanEquals | kScanLess | kScanGreater)) == 0) {
        ++pos;
      }
      if (pos < size() && text_[pos] == '<') {
        pos = CommentAt(pos) ? SkipComment(pos) : pos + 1;
        continue;
      }
      break;
    }
    if (pos >= size()) missingEnd();
    if (text_[pos] == '>') return close(pos);
    const std::string_view name = text_.substr(nameStart, pos - nameStart);
    if (!options_.lenientNames && xml_chars::IsBadName(name)) {
      fail(pos + 1, "Invalid attribute name: " + std::string(name));
    }

    if (text_[pos] != '=') {
      pos = skip(pos + 1, kScanSpace);
      if (pos >= size()) missingEnd();
      if (text_[pos] == '>') return close(pos);
      if (text_[pos] != '=') {
        fail(pos + 1, "Equal chracter expected: " + std::string(1, text_[pos]) +
                          " attribute value: " + std::string(name) +
                          " tag value: " + std::string(level.name));
      }
    }

    pos = skip(pos + 1, kScanSpace);
    if (pos >= size()) missingEnd();
    const char quote = text_[pos];
    if (quote == '>') return close(pos);
    if (quote != '"' && quote != '\'') {
      fail(pos + 1, "Single or double quote expected: " + std::string(1, quote) + " attribute: " +
                        std::string(name) + " tag value: " + std::string(level.name) + "\n\n\n");
    }

    // The value runs to the same quote; the other one may appear inside.
    const size_t valueStart = ++pos;
    bool special = false;  // an entity, an invalid byte or a comment: stored with more care
    for (;;) {
      pos = ValueStop(text_, pos);
      if (pos >= size() || text_[pos] == quote || text_[pos] == '>') break;
      if ((ScanOf(text_[pos]) & (kScanSpecial | kScanLess)) != 0) special = true;
      pos = text_[pos] == '<' && CommentAt(pos) ? SkipComment(pos) : pos + 1;
    }
    if (pos >= size()) missingEnd();
    if (text_[pos] == '>') return close(pos);
    pending_.push_back({name, text_.substr(valueStart, pos - valueStart), special});
    ++pos;
  }
}

// Attributes of elements that are not stored are not looked at: only the end of
// the start tag matters.
XmlParser::StartTag XmlParser::SkipAttributes(Level& level, size_t pos) {
  for (;;) {
    while (pos < size() && (ScanOf(text_[pos]) & (kScanLess | kScanGreater)) == 0) ++pos;
    if (pos >= size()) Fail(level, size(), "Missing end tag: " + std::string(level.name));
    if (text_[pos] == '>') return {pos + 1, text_[pos - 1] == '/'};
    pos = CommentAt(pos) ? SkipComment(pos) : pos + 1;
  }
}

// Stores the attributes read from one start tag as SetAttribute would: a repeated
// name (ignoring case) replaces the earlier value in its place, and each value is
// cut at its first invalid character.
void XmlParser::FlushAttributes(Level& level) {
  if (pending_.empty()) return;
  XmlObject::AttributeList& attributes = level.element->attributes_;
  if (attributes.size() + pending_.size() > 16) {
    FlushManyAttributes(attributes);
    return;
  }
  attributes.reserve(attributes.size() + pending_.size(), &arena_);
  for (const PendingAttribute& attribute : pending_) {
    XmlAttribute* target = nullptr;
    for (XmlAttribute& candidate : attributes) {
      if (SameName(candidate.name, attribute.name)) {
        target = &candidate;
        break;
      }
    }
    if (target == nullptr) {
      target = &attributes.emplace_back();
      target->name.assign(attribute.name);
    }
    StoreValue(target->value, attribute.rawValue, attribute.special);
  }
  pending_.clear();
}

// Many attributes in one tag would make the name search quadratic.
void XmlParser::FlushManyAttributes(XmlObject::AttributeList& attributes) {
  attributes.reserve(attributes.size() + pending_.size());
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < attributes.size(); ++i) index.emplace(LowerAscii(attributes[i].name), i);
  for (const PendingAttribute& attribute : pending_) {
    auto [found, added] = index.emplace(LowerAscii(attribute.name), attributes.size());
    if (added) attributes.emplace_back().name.assign(attribute.name);
    StoreValue(attributes[found->second].value, attribute.rawValue, attribute.special);
  }
  pending_.clear();
}

size_t XmlParser::Content(Level& level, size_t pos, unsigned depth) {
  XmlObject* element = level.element;
  const bool store = element != nullptr && !options_.shallow;
  // Only the first run of text that is not blank becomes the value; a run starts
  // after the start tag and again after each child.
  bool textTaken = !store;
  const size_t contentStart = pos;
  size_t runStart = pos;
  bool runHasText = false;
  for (;;) {
    while (pos < size()) {
      const uint8_t scan = ScanOf(text_[pos]);
      if ((scan & (kScanLess | kScanGreater)) != 0) break;
      if ((scan & kScanSpace) == 0) runHasText = true;
      ++pos;
    }
    if (pos >= size()) Fail(level, size(), "Missing end tag: " + std::string(level.name));
    if (text_[pos] == '>') {
      // "/>" inside the content ends the element as an empty-element tag would.
      if (text_[pos - 1] == '/') return EndContent(level, store, pos + 1);
      runHasText = true;
      ++pos;
      continue;
    }
    if (CommentAt(pos)) {
      pos = SkipComment(pos);
      continue;
    }
    if (!textTaken && runHasText) {
      DecodeInto(element->value, text_.substr(runStart, pos - runStart));
      textTaken = true;
    }
    if (pos + 1 < size() && text_[pos + 1] == '/') {
      // The end tag's name is not compared with the start tag's.
      const size_t close = text_.find('>', pos + 2);
      if (close == std::string_view::npos) {
        Fail(level, size(), "Missing Right Angle Bracket Character");
      }
      return EndContent(level, store, close + 1);
    }
    if (depth + 1 >= kXmlMaxNesting) {
      Fail(level, pos + 1,
           "Elements nested deeper than " + std::to_string(kXmlMaxNesting) + " levels");
    }
    if (store) ReserveChildren(*element, contentStart, pos);
    pos = Child(level, pos, depth + 1, store);
    runStart = pos;
    runHasText = false;
  }
}

// Long lists of children are records that look alike. Once the sequence is
// full, it is sized for as many children as the rest of the text would hold at
// the size seen so far, which saves most of the moves and fresh memory of
// repeated doubling. Children are taken to be at least 16 bytes long, and
// a guess that turns out too large is given back when the element ends.
void XmlParser::ReserveChildren(XmlObject& parent, size_t contentStart, size_t pos) const {
  XmlObject::ChildList& children = parent.children_;
  constexpr size_t kSample = 16;
  constexpr size_t kMinChildBytes = 16;
  const size_t count = children.size();
  if (count < kSample || count != children.capacity() || pos <= contentStart) return;
  const size_t averageBytes = std::max((pos - contentStart) / count, kMinChildBytes);
  const size_t more = (size() - pos) / averageBytes;
  const size_t wanted = count + more + more / 16;
  if (wanted <= 2 * count) return;
  try {
    children.reserve(wanted);
  } catch (const std::bad_alloc&) {
    // A guess too large to have: plain doubling will do.
  }
}

size_t XmlParser::EndContent(Level& level, bool store, size_t end) const {
  if (store) {
    XmlObject::ChildList& children = level.element->children_;
    if (children.capacity() > 2 * children.size() + 16) children.shrink_to_fit();
  }
  return end;
}

// Children are parsed straight into their place in the parent's sequence, so
// nothing is copied and every parent link is right from the start.
size_t XmlParser::Child(Level& level, size_t pos, unsigned depth, bool store) {
  if (!store) return Parse(nullptr, pos, depth, true).value_or(size());
  XmlObject& parent = *level.element;
  XmlObject& child = parent.children_.emplace_back();
  child.parent_ = &parent;
  child.depth_ = parent.depth_ + 1;
  std::optional<size_t> end;
  try {
    end = Parse(&child, pos, depth, true);
  } catch (...) {
    parent.children_.pop_back();  // a failed child is not added
    throw;
  }
  if (!end) {
    parent.children_.pop_back();  // instructions with no element after them
    return size();
  }
  return *end;
}

// Lines and positions are counted only when an error is reported: line 1 at the
// start of this parse, position 1 for the first character of a line.
std::pair<size_t, size_t> XmlParser::LocationOf(size_t at) const {
  if (outer_ != nullptr) return outer_->LocationOf(at == 0 ? outerOffset_ : outerOffset_ + at + 1);
  at = std::min(at, size());
  size_t line = 1;
  size_t lineStart = lineBase_;
  const char* data = text_.data();
  for (size_t p = lineBase_; p < at;) {
    const void* found = std::memchr(data + p, '\n', at - p);
    if (found == nullptr) break;
    p = static_cast<size_t>(static_cast<const char*>(found) - data) + 1;
    ++line;
    lineStart = p;
  }
  return {line, at - lineStart};
}

void XmlParser::Fail(const Level& level, size_t at, const std::string& message) const {
  const auto [line, position] = LocationOf(at);
  std::string report = "XML Parsing Error (line " + std::to_string(line) + ", position " +
                       std::to_string(position) + ") " + message;
  if (level.element == nullptr) {
    XmlObject partial;
    partial.name.assign(level.name);
    report += ToString(partial);
  } else if (level.nested) {
    // Written as the detached element it would be had it been parsed on its own.
    report += ToString(XmlObject(*level.element));
  } else {
    report += ToString(*level.element);
  }
  const std::string_view from = text_.substr(std::min(level.start, size()));
  DebugPrint("XML:'%.*s'\n", static_cast<int>(std::min<size_t>(from.size(), INT_MAX)), from.data());
  throw ParseError(report);
}

// --- public entry points ---

XmlElementReader::XmlElementReader(std::string_view text, size_t offset)
    : text_(text.substr(0, text.find('\0'))), offset_(std::min(offset, text_.size())) {}

bool XmlElementReader::Next(XmlObject& element, XmlParseOptions options) {
  XmlParser parser(text_, offset_, options, arena_);
  const std::optional<size_t> end = parser.ParseTop(element, offset_);
  offset_ = end.value_or(text_.size());
  return end.has_value();
}

std::optional<size_t> ParseElement(XmlObject& element, std::string_view text, size_t offset,
                                   XmlParseOptions options) {
  XmlElementReader reader(text, offset);
  if (!reader.Next(element, options)) return std::nullopt;
  return reader.Offset();
}

std::string DecodeEntities(std::string_view text) {
  std::string out;
  DecodeInto(out, text);
  return out;
}

}  // namespace lanprobe
