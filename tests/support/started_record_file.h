#pragma once
// A record file (a trace's, a log's) that has started, as app/ leaves it once the display is
// up, for tests that look at what the records become in the file.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "output/record_file.h"

namespace pellamorvint::testing {

// Fails the test when the path cannot be written; the file then goes to /dev/null.
inline std::unique_ptr<RecordFile> startedRecordFile(const std::string& path,
                                                     const char* what = "trace file") {
  std::string error;
  std::optional<OutputFile> file = OutputFile::open(path, what, error);
  if (!file) {
    ADD_FAILURE() << error;
    file = OutputFile::open("/dev/null", what, error);
  }
  auto records = std::make_unique<RecordFile>(std::move(*file));
  records->start();
  return records;
}

}  // namespace pellamorvint::testing
