// Long work for the flow tests that runs its items at once and records what it was begun with
// and which items ran; it presses Cancel once `cancelAfter` items have ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/flows/long_work.h"

class RecordingWork : public DirectWork {
 public:
  int cancelAfter = -1;
  std::string title;
  std::int64_t items = 0;
  std::int64_t bytes = 0;
  std::vector<std::string> names;

  void Begin(const std::string& t, std::int64_t n, std::int64_t b) override {
    DirectWork::Begin(t, n, b);
    title = t;
    items = n;
    bytes = b;
  }
  vault::Status RunItem(const std::string& name, std::int64_t size, const Body& body) override {
    const vault::Status s = DirectWork::RunItem(name, size, body);
    names.push_back(name);
    if (static_cast<int>(names.size()) == cancelAfter) RequestCancel();
    return s;
  }
};
