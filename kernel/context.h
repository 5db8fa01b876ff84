#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace qev::kernel {

using CancelFunc = std::function<void()>;

// A cancellation scope handed to providers, search tasks and services. A derived context ends
// when its parent ends or when its own cancel function is called, whichever comes first.
// Copies share one scope; a Context is cheap to copy and safe to use from any thread.
class Context {
 public:
  // The background context: never ends.
  Context() = default;

  std::stop_token Token() const { return state_ ? state_->source.get_token() : std::stop_token{}; }
  bool Done() const { return state_ && state_->source.stop_requested(); }

  // A child context and the function that cancels it (and only it).
  std::pair<Context, CancelFunc> WithCancel() const {
    auto child = std::make_shared<State>();
    child->parent = state_;
    if (state_) child->link.emplace(state_->source.get_token(), Forward{&child->source});
    CancelFunc cancel = [child] { child->source.request_stop(); };
    return {Context(child), std::move(cancel)};
  }

 private:
  struct Forward {
    std::stop_source* target;
    void operator()() const { target->request_stop(); }
  };
  struct State {
    std::stop_source source;
    std::shared_ptr<State> parent;  // keeps the chain alive while a child lives
    std::optional<std::stop_callback<Forward>> link;
  };
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}

  std::shared_ptr<State> state_;
};

}  // namespace qev::kernel
