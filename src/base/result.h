// The result of a step that can fail: whether it succeeded. A failing step
// has said why itself (a box, standard error, the error text it was given),
// so its caller only decides whether to go on; the type makes the compiler
// hold every caller to looking at it.
#pragma once

namespace murel {

class [[nodiscard]] Result {
 public:
  // From the step's own test, so that `return false;` and
  // `return report_error(...);` read as they mean.
  constexpr Result(bool ok) : ok_(ok) {}  // NOLINT(google-explicit-constructor)
  constexpr explicit operator bool() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace murel
