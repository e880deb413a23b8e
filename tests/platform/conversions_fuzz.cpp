// libFuzzer target of the conversions (built with clang and -DVIREO_BUILD_FUZZ=ON): every
// input is read as a decimal text with either separator and as an integer text, and checked
// against the independent reading of conversions_oracle.h; a disagreement aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/platform/conversions_oracle.h"

namespace {

void Check(const std::string& fault, const std::string& text) {
  if (fault.empty()) return;
  std::fprintf(stderr, "conversion fault on '%s': %s\n", text.c_str(), fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // an edit field holds no NUL
  Check(vireo::forms::oracle::CheckDecimal(text, '.').fault, text);
  Check(vireo::forms::oracle::CheckDecimal(text, ',').fault, text);
  Check(vireo::forms::oracle::CheckInteger(text).fault, text);
  return 0;
}
