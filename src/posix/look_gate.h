#pragma once

#include <chrono>

namespace novra {

// Whether asking a descriptor again may tell something new: after a wait
// has ended, or once a moment has passed since a look found nothing. So the
// checks of one turn of the door's loop after a wait make one system call,
// not one each.
struct LookGate {
  using Time = std::chrono::steady_clock::time_point;
  std::chrono::milliseconds lookAgainAfter{1};
  bool armed = true;
  Time lastLook{};
  bool Open(Time now = std::chrono::steady_clock::now()) const {
    return armed || now - lastLook >= lookAgainAfter;
  }
  void Looked(Time now = std::chrono::steady_clock::now()) {
    armed = false;
    lastLook = now;
  }
};

}  // namespace novra
