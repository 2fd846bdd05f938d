#pragma once

#include <memory>
#include <string>

#include "platform/trace_log.h"

namespace novra {

// The trace file at path, opened to append and created private to its
// owner, since it holds what the caller typed. Only a regular file is
// taken: a terminal, a socket or a pipe may be the caller's line; and only
// one that is empty or holds lines of text as a trace does, so that no file
// the door reads is appended to. nullptr,
// and the reason in complaint, when it cannot be opened.
std::unique_ptr<TraceLog> OpenTraceFile(const std::string& path, std::string& complaint);

}  // namespace novra
