// Visiting a std::variant with one lambda per alternative:
//   std::visit(Overloaded{[](const A&) {…}, [](const B&) {…}}, value);
#pragma once

namespace caromi {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace caromi
