// Root of every class that can be saved to and restored from an object stream.
#pragma once

#include <cstdint>
#include <memory>

namespace lanprobe {

class ptstream;

class Persistent {
 public:
  virtual ~Persistent() = default;

  /// Version written with each object; every class of this system is at 0.
  virtual uint32_t ClassVersion() const { return 0; }
  /// Writes the fields to, or reads them from, the stream (its direction decides).
  virtual void Serialize(ptstream& stream) = 0;
  /// Copies from `other` when it is of the same class; answers this object then, else nullptr.
  virtual Persistent* Assign(const Persistent& other) = 0;
  /// The name the persistence factory knows the class by.
  virtual const char* ClassName() const = 0;
  virtual std::unique_ptr<Persistent> Clone() const = 0;

 protected:
  Persistent() = default;
  Persistent(const Persistent&) = default;
  Persistent& operator=(const Persistent&) = default;
};

}  // namespace lanprobe
