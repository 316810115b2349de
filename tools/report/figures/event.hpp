// The one shape every output reads an event in, whatever found it: its kind, where it lies
// (stamps and lines) and its figures by name. figures/events.cpp makes these from the
// detectors' own results; the outputs' table of kinds (outputs/event_kinds.hpp) says how each
// kind is shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace report {

// In the order the records of one input are kept.
enum class EventKind { kSlowdown, kNearMiss, kLevelChange, kStarvation };
constexpr size_t kEventKinds = 4;

struct EventFigure {
  const char* name = nullptr;
  double value = 0;
};

struct Event {
  // The most figures a kind gives: a slowdown's five and its evidence's seven.
  static constexpr size_t kFigures = 12;
  EventKind kind{};
  int64_t start_stamp = 0, end_stamp = 0;  // a point in time has both at its stamp
  int64_t first_line = 0, last_line = 0;   // ... and both at its line
  bool ongoing = false;                    // the input is still in it at its end
  std::array<EventFigure, kFigures> figures{};
  size_t count = 0;

  // A kind that outgrew kFigures fails here loudly, not past the array.
  void set(const char* name, double value) { figures.at(count++) = {name, value}; }
  // The figure of that name, nullptr where the event has none.
  const double* find(const char* name) const {
    for (size_t k = 0; k < count; k++)
      if (std::strcmp(figures[k].name, name) == 0) return &figures[k].value;
    return nullptr;
  }
};

}  // namespace report
