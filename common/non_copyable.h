// The base of a class that owns something the system hands out once (a descriptor, a screen, a
// window, a database connection, a child process): a copy would release it twice, so such a
// class is never copied or assigned. Moving stays each class's own choice.
#pragma once

namespace tarn {

class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};

}  // namespace tarn
