// Path and filter queries over an XmlObject tree: Select, SelectFirst, GetValue, Matches.
#include <algorithm>
#include <string>
#include <utility>

#include "common/text_helpers.h"
#include "common/xml_parser.h"
#include "common/xml_query.h"

namespace lanprobe {

namespace {

// A filter parsed once per query, then tried on every candidate.
struct Filter {
  enum class Kind { kAny, kText, kTerms };
  Kind kind = Kind::kAny;
  std::string text;                 // kText: the element text must equal it exactly
  std::vector<XmlAttribute> terms;  // kTerms: every term must hold, in written order
};

bool IsBlank(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The parser closes a start tag at any `>`, so a filter whose last value lacks
// its closing quote, or that ends in a key without a value, would parse with
// that term silently dropped and match too much. Such filters are refused.
void CheckTermsComplete(std::string_view filter, std::string_view prefix) {
  size_t i = 0;
  while (true) {
    while (i < filter.size() && IsBlank(filter[i])) ++i;
    if (i == filter.size()) return;
    const size_t termStart = i;
    while (i < filter.size() && !IsBlank(filter[i]) && filter[i] != '=') ++i;
    while (i < filter.size() && IsBlank(filter[i])) ++i;
    bool complete = i < filter.size() && filter[i] == '=';
    if (complete) {
      ++i;
      while (i < filter.size() && IsBlank(filter[i])) ++i;
      complete = i < filter.size() && (filter[i] == '\'' || filter[i] == '"');
    }
    size_t close = std::string_view::npos;
    if (complete) close = filter.find(filter[i], i + 1);
    if (close == std::string_view::npos) {
      // Line and position as the parser counts them over "<filter " + filter.
      const std::string_view before = filter.substr(0, termStart);
      const size_t lineFeed = before.rfind('\n');
      const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
      const size_t position =
          lineFeed == std::string_view::npos ? prefix.size() + termStart + 1 : termStart - lineFeed;
      throw ParseError("XML Parsing Error (line " + std::to_string(line) + ", position " +
                       std::to_string(position) +
                       ") Incomplete filter term: " + std::string(filter.substr(termStart)));
    }
    i = close + 1;
  }
}

Filter ParseFilter(std::string_view filter) {
  Filter parsed;
  if (filter.empty()) return parsed;
  if (filter.find('=') == std::string_view::npos) {
    parsed.kind = Filter::Kind::kText;
    parsed.text = filter;
    return parsed;
  }
  // Terms are read as the attribute list of an element, so quoting, entities and
  // repeated keys behave exactly as they do in a document.
  constexpr std::string_view kPrefix = "<filter ";
  std::string markup(kPrefix);
  markup += filter;
  markup += "/>";
  XmlObject holder;
  XmlParseOptions options;
  options.lenientNames = true;
  ParseElement(holder, markup, 0, options);
  CheckTermsComplete(filter, kPrefix);
  parsed.kind = Filter::Kind::kTerms;
  parsed.terms.assign(holder.Attributes().begin(), holder.Attributes().end());
  return parsed;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

enum class Operator { kEquals, kContains, kDiffers, kExists };

// The operator character that may follow a one-character prefix.
Operator ReadOperator(std::string_view& key) {
  if (!key.empty()) {
    const char c = key.front();
    Operator op = Operator::kEquals;
    if (c == '#') op = Operator::kContains;
    if (c == '!') op = Operator::kDiffers;
    if (c == '*') op = Operator::kExists;
    if (op != Operator::kEquals) key.remove_prefix(1);
    return op;
  }
  return Operator::kEquals;
}

bool AttributeHolds(const XmlObject& element, std::string_view name, Operator op,
                    std::string_view value) {
  const XmlAttribute* attribute = element.FindAttribute(name);
  if (op == Operator::kExists) return attribute != nullptr;
  const std::string_view actual = attribute != nullptr ? attribute->value : std::string_view();
  switch (op) {
    case Operator::kEquals:
      return comparenocase(actual, value) == 0;
    case Operator::kContains:
      return findnocase(actual, value).has_value();
    case Operator::kDiffers:
      return comparenocase(actual, value) != 0;
    case Operator::kExists:
      break;
  }
  return true;
}

// `$` terms: some `property` child named `name` whose `value` satisfies the
// operator. Compared directly rather than through a rebuilt filter text, so a
// quote or entity inside the value cannot change the query.
bool PropertyHolds(const XmlObject& element, std::string_view name, Operator op,
                   std::string_view value) {
  for (const XmlObject& child : element.Children()) {
    if (child.NameIs("property") != 0) continue;
    if (!AttributeHolds(child, "name", Operator::kEquals, name)) continue;
    if (op == Operator::kExists || AttributeHolds(child, "value", op, value)) return true;
  }
  return false;
}

bool ChildTextHolds(const XmlObject& element, std::string_view name, Operator op,
                    std::string_view value) {
  bool anyChild = false;
  for (const XmlObject& child : element.Children()) {
    if (child.NameIs(name) != 0) continue;
    anyChild = true;
    switch (op) {
      case Operator::kEquals:
        if (comparenocase(child.value, value) == 0) return true;
        break;
      case Operator::kContains:
        if (Contains(child.value, value)) return true;
        break;
      case Operator::kDiffers:
        if (!Contains(child.value, value)) return true;
        break;
      case Operator::kExists:
        return true;
    }
  }
  return op == Operator::kDiffers && !anyChild;
}

bool TermHolds(const XmlObject& element, const XmlAttribute& term) {
  std::string_view key = term.name;
  const std::string_view value = term.value;
  if (!key.empty() && (key.front() == '@' || key.front() == '$')) {
    const bool property = key.front() == '$';
    key.remove_prefix(1);
    const Operator op = ReadOperator(key);
    return property ? PropertyHolds(element, key, op, value)
                    : AttributeHolds(element, key, op, value);
  }
  const Operator op = ReadOperator(key);
  return ChildTextHolds(element, key, op, value);
}

bool MatchesParsed(const XmlObject& element, const Filter& filter) {
  switch (filter.kind) {
    case Filter::Kind::kAny:
      return true;
    case Filter::Kind::kText:
      return element.value == filter.text;
    case Filter::Kind::kTerms:
      for (const XmlAttribute& term : filter.terms) {
        if (!TermHolds(element, term)) return false;
      }
      return true;
  }
  return false;
}

// Finds the first `/` that is not inside square brackets (nor inside a quoted
// value within them), or the end of the path.
size_t StepEnd(std::string_view path) {
  int brackets = 0;
  char quote = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (brackets > 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '/' && brackets == 0) {
      return i;
    }
  }
  return path.size();
}

// The last `/` outside brackets, or npos.
size_t LastStepStart(std::string_view path) {
  size_t last = std::string_view::npos;
  size_t offset = 0;
  while (offset < path.size()) {
    const size_t end = offset + StepEnd(path.substr(offset));
    if (end == path.size()) break;
    last = end;
    offset = end + 1;
  }
  return last;
}

template <class Element>
void SelectInto(Element& element, std::string_view path, const Filter& filter,
                std::vector<Element*>& out);

// Appends the elements one path step reaches from `element`.
template <class Element>
void AddCandidates(Element& element, std::string_view step, std::vector<Element*>& out) {
  if (step == ".") {
    out.push_back(&element);
    return;
  }
  if (step == "..") {
    Element* parent = element.Parent();
    if (parent != nullptr) out.push_back(parent);
    return;
  }
  const size_t open = step.find('[');
  const size_t close = step.rfind(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    const Filter inner = ParseFilter(step.substr(open + 1, close - open - 1));
    SelectInto(element, step.substr(0, open), inner, out);
    return;
  }
  for (Element& child : element.Children()) {
    if (child.NameIs(step) == 0) out.push_back(&child);
  }
}

// Walks the path one step at a time (no recursion per step); the filter
// applies to the elements of the last step only.
template <class Element>
void SelectInto(Element& element, std::string_view path, const Filter& filter,
                std::vector<Element*>& out) {
  std::vector<Element*> current{&element};
  std::vector<Element*> next;
  while (true) {
    const size_t end = StepEnd(path);
    const std::string_view step = path.substr(0, end);
    const bool last = end == path.size();
    next.clear();
    for (Element* candidate : current) AddCandidates(*candidate, step, next);
    if (last) {
      for (Element* candidate : next) {
        if (MatchesParsed(*candidate, filter)) out.push_back(candidate);
      }
      return;
    }
    current.swap(next);
    if (current.empty()) return;
    path.remove_prefix(end + 1);
  }
}

template <class Element>
std::vector<Element*> SelectAll(Element& element, std::string_view path, std::string_view filter) {
  const Filter parsed = ParseFilter(filter);
  std::vector<Element*> result;
  SelectInto(element, path, parsed, result);
  return result;
}

}  // namespace

std::vector<XmlObject*> Select(XmlObject& element, std::string_view path, std::string_view filter) {
  return SelectAll(element, path, filter);
}

std::vector<const XmlObject*> Select(const XmlObject& element, std::string_view path,
                                     std::string_view filter) {
  return SelectAll(element, path, filter);
}

XmlObject* SelectFirst(XmlObject& element, std::string_view path, std::string_view filter) {
  const std::vector<XmlObject*> found = SelectAll(element, path, filter);
  return found.empty() ? nullptr : found.front();
}

const XmlObject* SelectFirst(const XmlObject& element, std::string_view path,
                             std::string_view filter) {
  const std::vector<const XmlObject*> found = SelectAll(element, path, filter);
  return found.empty() ? nullptr : found.front();
}

std::string GetValue(const XmlObject& element, std::string_view path, std::string_view fallback) {
  const XmlObject* target = &element;
  std::string_view step = path;
  // Split at the last `/` outside brackets, so a `/` inside a filter value does
  // not cut the path.
  const size_t slash = LastStepStart(path);
  if (slash != std::string_view::npos) {
    target = SelectFirst(element, path.substr(0, slash));
    if (target == nullptr) return std::string(fallback);
    step = path.substr(slash + 1);
  }
  if (!step.empty() && step.front() == '@') {
    const XmlAttribute* attribute = target->FindAttribute(step.substr(1));
    return attribute != nullptr ? attribute->value : std::string(fallback);
  }
  for (const XmlObject& child : target->Children()) {
    if (child.NameIs(step) == 0) return child.value;
  }
  return std::string(fallback);
}

bool Matches(const XmlObject& element, std::string_view filter) {
  return MatchesParsed(element, ParseFilter(filter));
}

}  // namespace lanprobe
