#pragma once

// Scriptable providers and commands for launcher tests.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/launcher.h"
#include "kernel/types.h"

namespace qev::testing {

// Answers through a function; counts its calls and remembers the last query.
class FnProvider final : public kernel::Provider {
 public:
  using Fn =
      std::function<std::vector<kernel::Result>(const kernel::Context&, const kernel::Query&)>;
  FnProvider(std::string id, int priority, Fn fn)
      : id_(std::move(id)), priority_(priority), fn_(std::move(fn)) {}

  std::string ID() const override { return id_; }
  int Priority() const override { return priority_; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override {
    {
      std::lock_guard lock(mu_);
      lastQuery_ = q;
    }
    ++calls_;
    return fn_(ctx, q);
  }
  int Calls() const { return calls_; }
  kernel::Query LastQuery() {
    std::lock_guard lock(mu_);
    return lastQuery_;
  }

 private:
  std::string id_;
  int priority_;
  Fn fn_;
  std::atomic<int> calls_{0};
  std::mutex mu_;
  kernel::Query lastQuery_;
};

// Rows with the given IDs and a fixed relevance, so every query keeps them in this order.
inline std::vector<kernel::Result> Rows(std::initializer_list<const char*> ids) {
  std::vector<kernel::Result> out;
  for (const char* id : ids) {
    out.push_back(kernel::Result{.ID = id, .Title = std::string("x ") + id, .Relevance = 1});
  }
  return out;
}

// Runs a function when executed; records the arguments it was given.
class FnCommand final : public kernel::Command {
 public:
  using Fn = std::function<Status(kernel::Exec&)>;
  FnCommand(kernel::CommandID id, Fn fn = nullptr) : id_(std::move(id)), fn_(std::move(fn)) {}

  Status Execute(kernel::Exec& e) override {
    {
      std::lock_guard lock(mu_);
      args_.push_back(e.Arg);
    }
    return fn_ ? fn_(e) : Ok();
  }
  kernel::CommandID ID() const override { return id_; }
  std::string Title() const override { return id_; }
  bool UserActionable() const override { return true; }
  std::vector<kernel::Arg> Args() {
    std::lock_guard lock(mu_);
    return args_;
  }

 private:
  kernel::CommandID id_;
  Fn fn_;
  std::mutex mu_;
  std::vector<kernel::Arg> args_;
};

}  // namespace qev::testing
