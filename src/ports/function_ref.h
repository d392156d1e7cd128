#pragma once
/// A non-owning reference to something callable, of one signature: what a
/// call that runs it while it lasts (a wait's own condition) takes instead
/// of a template, so that the call is compiled once. The callable must
/// outlive the reference; an empty reference is false.

#include <memory>
#include <type_traits>
#include <utility>

namespace zolf::host {

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  FunctionRef() = default;

  template <typename Callable>
    requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
             std::is_invocable_r_v<Result, Callable&, Args...> &&
             !std::is_function_v<std::remove_reference_t<Callable>>)
  FunctionRef(Callable&& callable)  // NOLINT: made from any callable, as a function parameter
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, Args... args) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(std::forward<Args>(args)...);
        }) {}

  Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }
  explicit operator bool() const { return call_ != nullptr; }

 private:
  void* object_ = nullptr;
  Result (*call_)(void*, Args...) = nullptr;
};

}  // namespace zolf::host
