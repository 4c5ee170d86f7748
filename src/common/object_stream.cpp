// Binary object streams: the byte encoding and the bookkeeping of shared objects.
#include "common/object_stream.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <utility>

#include "common/persistence_factory.h"

namespace lanprobe {

namespace {

constexpr uint8_t kTagNull = 0;
constexpr uint8_t kTagReference = 1;
constexpr uint8_t kTagNew = 3;

template <class Number>
void EncodeLittleEndian(Number number, unsigned char* bytes) {
  for (size_t i = 0; i < sizeof(Number); ++i) {
    bytes[i] = static_cast<unsigned char>(number >> (8 * i));
  }
}

template <class Number>
Number DecodeLittleEndian(const unsigned char* bytes) {
  Number number = 0;
  for (size_t i = 0; i < sizeof(Number); ++i) {
    number = static_cast<Number>(number | (static_cast<Number>(bytes[i]) << (8 * i)));
  }
  return number;
}

/// Pushes an object on a stack of objects in progress and pops it on every way out.
class NestingGuard {
 public:
  NestingGuard(std::vector<const Persistent*>& stack, const Persistent* object) : stack_(stack) {
    stack_.push_back(object);
  }
  ~NestingGuard() { stack_.pop_back(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  std::vector<const Persistent*>& stack_;
};

const Persistent* Holder(const std::vector<const Persistent*>& stack) {
  return stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;
}

}  // namespace

void ptstream::RaiseWrongClass(const Persistent* object) {
  const char* name = object != nullptr ? object->ClassName() : nullptr;
  throw StreamError(std::string("Object of class ") + (name != nullptr ? name : "(none)") +
                    " where another class was expected.");
}

// --- writing ---

struct optstream::State {
  explicit State(std::ostream& stream) : out(stream) {}

  std::ostream& out;
  std::unordered_map<const Persistent*, uint32_t> indexes;
  std::vector<const Persistent*> writing;  // objects whose fields are being written

  void Write(const void* bytes, size_t size) {
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) throw StreamError("Writing the stream failed.");
  }
  template <class Number>
  void WriteNumber(Number number) {
    unsigned char bytes[sizeof(Number)];
    EncodeLittleEndian(number, bytes);
    Write(bytes, sizeof bytes);
  }
  void WriteText(const std::string& text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
      throw StreamError("Text too long for the stream.");
    }
    WriteNumber(static_cast<uint32_t>(text.size()));
    Write(text.data(), text.size());
  }
};

optstream::optstream(std::ostream& out) : state_(std::make_unique<State>(out)) {}

optstream::~optstream() = default;

void optstream::Transfer(bool& flag) {
  state_->WriteNumber(static_cast<uint8_t>(flag ? 1 : 0));
}

void optstream::Transfer(uint16_t& number) {
  state_->WriteNumber(number);
}

void optstream::Transfer(uint32_t& number) {
  state_->WriteNumber(number);
}

void optstream::Transfer(int32_t& number) {
  state_->WriteNumber(static_cast<uint32_t>(number));
}

void optstream::Transfer(uint64_t& number) {
  state_->WriteNumber(number);
}

void optstream::Transfer(std::string& text) {
  state_->WriteText(text);
}

void optstream::TransferCount(uint64_t& count, uint64_t /*minElementSize*/) {
  state_->WriteNumber(count);
}

const Persistent* optstream::Enclosing() const {
  return Holder(state_->writing);
}

void optstream::WriteObject(const Persistent* object) {
  TransferPointer(object, true);
}

Persistent* optstream::TransferPointer(const Persistent* object, bool /*owning*/) {
  State& state = *state_;
  if (object == nullptr) {
    state.WriteNumber(kTagNull);
    return nullptr;
  }
  if (auto found = state.indexes.find(object); found != state.indexes.end()) {
    state.WriteNumber(kTagReference);
    state.WriteNumber(found->second);
    return const_cast<Persistent*>(object);
  }
  // Refused here rather than on reading, so that a saved file can always be read back.
  if (state.writing.size() >= kMaxObjectNesting) throw StreamError("Objects nested too deeply.");
  if (state.indexes.size() > std::numeric_limits<uint32_t>::max()) {
    throw StreamError("Too many objects for one stream.");
  }
  const char* className = object->ClassName();
  if (className == nullptr) throw StreamError("Object without a class name.");
  const auto index = static_cast<uint32_t>(state.indexes.size());
  state.indexes.emplace(object, index);
  state.WriteNumber(kTagNew);
  state.WriteNumber(index);
  state.WriteText(className);
  state.WriteNumber(object->ClassVersion());
  NestingGuard nesting(state.writing, object);
  // Writing leaves the object as it is; Serialize serves both directions, hence not const.
  const_cast<Persistent*>(object)->Serialize(*this);
  return const_cast<Persistent*>(object);
}

// --- reading ---

namespace {

enum class Use {
  kLink,   ///< stays the stream's; any object
  kValue,  ///< moved from; a finished object nobody took yet
  kOwner,  ///< taken over; a new object only
};

struct Entry {
  std::unique_ptr<Persistent> owned;  // empty once an owner took the object
  Persistent* object = nullptr;
  bool reading = false;  // its fields are being read now
  bool taken = false;    // moved from, or taken over
};

}  // namespace

struct iptstream::State {
  std::istream* in = nullptr;
  std::string buffer;  // the whole stream, when it cannot seek
  bool buffered = false;
  size_t offset = 0;  // in `buffer`
  uint64_t remaining = 0;

  std::vector<std::unique_ptr<Persistent>> refused;  // read, then turned down by their owner
  std::unordered_map<uint32_t, Entry> objects;
  std::vector<const Persistent*> reading;  // objects whose fields are being read
  Entry* reserved = nullptr;               // answered to an owner, not yet relinquished

  void Read(void* bytes, uint64_t size) {
    if (size > remaining) throw StreamError("Unexpected end of stream.");
    if (buffered) {
      std::memcpy(bytes, buffer.data() + offset, size);
      offset += size;
    } else {
      in->read(static_cast<char*>(bytes), static_cast<std::streamsize>(size));
      if (static_cast<uint64_t>(in->gcount()) != size) {
        throw StreamError("Unexpected end of stream.");
      }
    }
    remaining -= size;
  }
  template <class Number>
  Number ReadNumber() {
    unsigned char bytes[sizeof(Number)];
    Read(bytes, sizeof bytes);
    return DecodeLittleEndian<Number>(bytes);
  }
  std::string ReadText() {
    const auto size = ReadNumber<uint32_t>();
    if (size > remaining) throw StreamError("Stream ends before the announced length.");
    std::string text(size, '\0');
    Read(text.data(), size);
    return text;
  }

  Persistent* ReadPointer(ptstream& stream, Use use);
};

Persistent* iptstream::State::ReadPointer(ptstream& stream, Use use) {
  const auto tag = ReadNumber<uint8_t>();
  if (tag == kTagNull) return nullptr;
  if (tag == kTagReference) {
    auto found = objects.find(ReadNumber<uint32_t>());
    if (found == objects.end()) throw StreamError("Indexed object not found.");
    Entry& entry = found->second;
    // An owner needs an object of its own: a reference would give one object two owners.
    if (use == Use::kOwner) {
      throw StreamError("Object already read where a new owned object was expected.");
    }
    if (use == Use::kValue) {
      // Moving out of an object still being read would move it into itself.
      if (entry.reading) throw StreamError("Object still being read where a value was expected.");
      if (entry.taken) throw StreamError("Object already taken where a value was expected.");
      entry.taken = true;
    }
    return entry.object;
  }
  if (tag != kTagNew) throw StreamError("Invalid byte value");

  const auto index = ReadNumber<uint32_t>();
  if (objects.contains(index)) throw StreamError("Object index already in use.");
  const std::string className = ReadText();
  const PersistentCreator create = PersistenceFactory::Instance().Find(className);
  if (create == nullptr) {
    throw StreamError("Attempting to stream unregistered class: " + className);
  }
  // Each level costs stack; a hostile stream must not be able to exhaust it.
  if (reading.size() >= kMaxObjectNesting) throw StreamError("Objects nested too deeply.");
  std::unique_ptr<Persistent> created = create();
  if (created == nullptr) throw StreamError("Cannot create an object of class " + className);
  Entry& entry = objects[index];  // stays in place: the map's nodes never move
  entry.object = created.get();
  entry.owned = std::move(created);
  const auto version = ReadNumber<uint32_t>();
  // A later version may hold fields this build does not know.
  if (version > entry.object->ClassVersion()) {
    throw StreamError("Unsupported version " + std::to_string(version) + " of class " + className);
  }
  entry.reading = true;
  {
    NestingGuard nesting(reading, entry.object);
    try {
      entry.object->Serialize(stream);
    } catch (...) {
      entry.reading = false;
      throw;
    }
  }
  entry.reading = false;
  if (use != Use::kLink) entry.taken = true;
  if (use == Use::kOwner) reserved = &entry;
  return entry.object;
}

iptstream::iptstream(std::istream& in) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.in = &in;
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1)) {
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(start);
    if (in && end != std::istream::pos_type(-1) && end >= start) {
      state.remaining = static_cast<uint64_t>(end - start);
      return;
    }
  }
  // Without a known size every length would have to be trusted; keep the bytes instead.
  in.clear();
  state.buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  state.buffered = true;
  state.remaining = state.buffer.size();
}

iptstream::~iptstream() = default;

void iptstream::KeepUntilEnd(std::unique_ptr<Persistent> object) {
  if (object) state_->refused.push_back(std::move(object));
}

void iptstream::Transfer(bool& flag) {
  const auto byte = state_->ReadNumber<uint8_t>();
  if (byte > 1) throw StreamError("Invalid byte value");
  flag = byte == 1;
}

void iptstream::Transfer(uint16_t& number) {
  number = state_->ReadNumber<uint16_t>();
}

void iptstream::Transfer(uint32_t& number) {
  number = state_->ReadNumber<uint32_t>();
}

void iptstream::Transfer(int32_t& number) {
  number = static_cast<int32_t>(state_->ReadNumber<uint32_t>());
}

void iptstream::Transfer(uint64_t& number) {
  number = state_->ReadNumber<uint64_t>();
}

void iptstream::Transfer(std::string& text) {
  text = state_->ReadText();
}

void iptstream::TransferCount(uint64_t& count, uint64_t minElementSize) {
  const auto read = state_->ReadNumber<uint64_t>();
  if (minElementSize == 0) minElementSize = 1;
  if (read > state_->remaining / minElementSize) {
    throw StreamError("Stream ends before the announced length.");
  }
  count = read;
}

const Persistent* iptstream::Enclosing() const {
  return Holder(state_->reading);
}

std::unique_ptr<Persistent> iptstream::ReadObject() {
  Persistent* read = TransferPointer(nullptr, true);
  if (read == nullptr) return nullptr;
  Relinquish(read);
  return std::unique_ptr<Persistent>(read);
}

bool iptstream::AtEnd() const {
  return state_->remaining == 0;
}

Persistent* iptstream::TransferPointer(const Persistent* /*object*/, bool owning) {
  state_->reserved = nullptr;
  return state_->ReadPointer(*this, owning ? Use::kOwner : Use::kLink);
}

Persistent* iptstream::ReadValuePointer() {
  return state_->ReadPointer(*this, Use::kValue);
}

void iptstream::Relinquish(Persistent* object) {
  Entry* entry = state_->reserved;
  if (entry == nullptr || entry->object != object) {
    throw std::logic_error("Relinquish of an object not answered to an owner.");
  }
  static_cast<void>(entry->owned.release());
  state_->reserved = nullptr;
}

}  // namespace lanprobe
