#pragma once

#include <string_view>

namespace novra {

// Where a traced run (NOVRA_TRACE) writes what it did, one event a line.
// The real log stamps each line with the moment and the process and
// appends it to the sysop's file, so that the runs of several nodes can
// share one.
class TraceLog {
 public:
  virtual ~TraceLog() = default;
  virtual void Write(std::string_view event) = 0;
};

}  // namespace novra
