// The caller's locale does not choose the messages the tests expect: the
// programs they start speak the default language (Japanese) unless a test
// that is about the language sets its own variables.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class DefaultLocale : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(name);
  }
};

[[maybe_unused]] ::testing::Environment* const kDefaultLocale = ::testing::AddGlobalTestEnvironment(new DefaultLocale);

}  // namespace
