// The error output and the API compatibility check.
#include <gtest/gtest.h>

#include <string>

#include "Framework/mlBase.h"
#include "Framework/mlErrorOutput.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlRuntime.h"

namespace ml {
namespace {

// Checks that reports reach MLErrorOutput complete and in order, that printing puts each on one
// line, and that the fatal report and the API check use the same record. The tests share the one
// MLErrorOutput object: each reports something, then reads it back by count and index. SetUp
// therefore empties the record first, or messages left from earlier would upset the exact counts.
// It also silences printing, which TearDown turns on again for whatever runs next.
class ErrorOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MLErrorOutput.clearMessages();
    MLErrorOutput.setPrintingEnabled(false);
  }
  void TearDown() override { MLErrorOutput.setPrintingEnabled(true); }
};

// The first report gives its arguments distinct values, so that two swapped ones show up; the
// second passes null for every pointer.
TEST_F(ErrorOutputTest, RecordsAllTenArgumentsInOrder) {
  const Base object;
  const RuntimeType* type = Runtime::getTypeFromName("Base");
  MLErrorOutput.printAndNotify(ML_ERROR_MESSAGE, "ML", "Function=", "Tool", 39, "went wrong",
                               "/src/tool.cpp", 25, &object, type);
  MLErrorOutput.printAndNotify(ML_INFORMATION_MESSAGE, nullptr, nullptr, nullptr, -1, nullptr,
                               nullptr, 0, nullptr, nullptr);

  const auto messages = MLErrorOutput.getMessages();
  ASSERT_EQ(messages.size(), 2u);
  const MLMessage& full = messages[0];
  EXPECT_EQ(full.type, ML_ERROR_MESSAGE);
  EXPECT_EQ(full.library, "ML");
  EXPECT_EQ(full.prefix, "Function=");
  EXPECT_EQ(full.function, "Tool");
  EXPECT_EQ(full.errorCode, 39);
  EXPECT_EQ(full.reason, "went wrong");
  EXPECT_EQ(full.file, "/src/tool.cpp");
  EXPECT_EQ(full.line, 25);
  // Object and type are compared by address: the record must hold the very pointers passed in.
  EXPECT_EQ(full.object, &object);
  EXPECT_EQ(full.runtimeType, type);
  EXPECT_FALSE(full.libraryIsNull || full.prefixIsNull || full.functionIsNull ||
               full.reasonIsNull || full.fileIsNull);

  // Null texts are kept apart from empty ones.
  const MLMessage& nulls = messages[1];
  EXPECT_TRUE(nulls.libraryIsNull && nulls.prefixIsNull && nulls.functionIsNull &&
              nulls.reasonIsNull && nulls.fileIsNull);
  // A null text reads as an empty string, so only the flags above tell the two apart.
  EXPECT_EQ(nulls.reason, "");
  EXPECT_EQ(nulls.errorCode, -1);

  MLErrorOutput.clearMessages();
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
}

TEST_F(ErrorOutputTest, PrintsEachMessageAsOneLine) {
  // SetUp switched printing off, so without this nothing would be captured.
  MLErrorOutput.setPrintingEnabled(true);
  ::testing::internal::CaptureStderr();
  MLErrorOutput.printAndNotify(ML_WARNING_MESSAGE, "ML", "Function=", "Tool", 7,
                               "first line\nsecond line", "tool.cpp", 12, nullptr, nullptr);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(printed.empty());
  // The first newline being the last character proves there is just one, so the newline inside the
  // reason must have been replaced, by a space as the parts below show.
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  for (const char* part : {"ML", "Function=Tool", "7", "first line second line", "tool.cpp:12"}) {
    EXPECT_NE(printed.find(part), std::string::npos) << part << " in " << printed;
  }
  // The record keeps the reason as given.
  EXPECT_EQ(MLErrorOutput.getMessages()[0].reason, "first line\nsecond line");
}

// The arguments are file, line, code: 42 must come back as the line and 41 as the error code.
TEST_F(ErrorOutputTest, FatalReportCarriesFileLineAndCode) {
  MLPrintAndNotifyFatal("/src/module.cpp", 42, 41);
  ASSERT_EQ(MLErrorOutput.getNumMessages(), 1u);
  // Taken as a copy, so it does not depend on how long the returned list lives.
  const MLMessage message = MLErrorOutput.getMessages()[0];
  EXPECT_EQ(message.type, ML_FATAL_MESSAGE);
  EXPECT_EQ(message.library, "ML");
  EXPECT_EQ(message.function, "FATAL");
  EXPECT_EQ(message.file, "/src/module.cpp");
  EXPECT_EQ(message.line, 42);
  EXPECT_EQ(message.errorCode, 41);
}

// A fitting version returns 1 and reports nothing; any mismatch in the table returns 0 with one
// warning that names the caller's init function.
TEST_F(ErrorOutputTest, ApiCheckFitsOnlyTheHostVersion) {
  struct Case {
    const char* what;
    int major, minor, patch, build;
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"null text", 2, 0, 1, 0, nullptr, 0},
      {"the host's version", 2, 0, 1, 0, "2.0.1.0.1", 1},
      {"other major", 3, 0, 1, 0, "2.0.1.0.1", 0},
      {"other minor", 2, 1, 1, 0, "2.0.1.0.1", 0},
      {"other patch", 2, 0, 2, 0, "2.0.1.0.1", 0},
      {"other build", 2, 0, 1, 1, "2.0.1.0.1", 0},
      {"other text", 2, 0, 1, 0, "2.0.1.0.2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing for each row keeps the counts below per case.
    MLErrorOutput.clearMessages();
    EXPECT_EQ(
        MLCheckCPPAPILinkCompatibility(c.major, c.minor, c.patch, c.build, c.text, "SomeLibInit"),
        c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
    } else {
      // An ASSERT, since reading message 0 of an empty record would be out of bounds.
      ASSERT_EQ(MLErrorOutput.getNumMessages(), 1u);
      const MLMessage message = MLErrorOutput.getMessages()[0];
      EXPECT_EQ(message.type, ML_WARNING_MESSAGE);
      EXPECT_NE(message.reason.find("SomeLibInit"), std::string::npos) << message.reason;
    }
  }
  EXPECT_EQ(MLAlwaysFalse, 0);
  EXPECT_EQ(MLIsCurrentlyUnloadingLibrary(), 0);
}

}  // namespace
}  // namespace ml
