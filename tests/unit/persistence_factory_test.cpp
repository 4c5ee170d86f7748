// Tests of the registry that recreates persistent objects from their class names.
#include "common/persistence_factory.h"

#include <gtest/gtest.h>

namespace lanprobe {
namespace {

// Registers a Persistent subclass under its class name and checks how the factory finds it again.
// The registrar below adds the class while statics are initialised, so the tests can fetch its
// creator from the factory singleton and build a Registered object with it. One test checks that
// names match only exactly; the other registers a second creator under the same name and checks
// that the first one is kept.
class Registered : public Persistent {
 public:
  void Serialize(ptstream&) override {}
  Persistent* Assign(const Persistent&) override { return nullptr; }
  const char* ClassName() const override { return "PersistenceFactoryTestClass"; }
  std::unique_ptr<Persistent> Clone() const override { return std::make_unique<Registered>(); }
};

// Runs during static initialisation, before the factory is otherwise used.
const PersistentRegistrar<Registered> registrar;

// Gives null and only has to differ from the registered creator, so the test can tell which
// creator Find returns.
std::unique_ptr<Persistent> CreateOther() {
  return nullptr;
}

TEST(PersistenceFactoryTest, FindsRegisteredClassesByExactName) {
  PersistentCreator create = PersistenceFactory::Instance().Find("PersistenceFactoryTestClass");
  ASSERT_NE(create, nullptr);
  std::unique_ptr<Persistent> object = create();
  ASSERT_NE(dynamic_cast<Registered*>(object.get()), nullptr);

  // Look-ups are case-sensitive and match whole names: a lower-case spelling, a prefix and an
  // empty name all give null.
  EXPECT_EQ(PersistenceFactory::Instance().Find("persistencefactorytestclass"), nullptr);
  EXPECT_EQ(PersistenceFactory::Instance().Find("PersistenceFactoryTest"), nullptr);
  EXPECT_EQ(PersistenceFactory::Instance().Find(""), nullptr);
}

TEST(PersistenceFactoryTest, SecondRegistrationKeepsTheFirst) {
  PersistenceFactory& factory = PersistenceFactory::Instance();
  PersistentCreator first = factory.Find("PersistenceFactoryTestClass");
  // A second creator under a name that is already registered must not replace the first.
  factory.Register("PersistenceFactoryTestClass", &CreateOther);
  EXPECT_EQ(factory.Find("PersistenceFactoryTestClass"), first);
}

}  // namespace
}  // namespace lanprobe
