// Child processes for the Misc tests: system_child.exe (its windows and its answer to
// WM_CLOSE chosen by its command line), started in a job that ends it with the test, and
// waited on through events and handles rather than sleeps.
#ifndef VELONAR_TESTS_SYSTEM_CHILDREN_H
#define VELONAR_TESTS_SYSTEM_CHILDREN_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace velonar::testing {

// Full path of system_child.exe beside the test program.
std::wstring childImage();

// A named event for a child to set, owned by the test.
class NamedEvent {
 public:
  NamedEvent();
  ~NamedEvent();
  const std::wstring& name() const { return name_; }
  HANDLE handle() const { return handle_; }
  bool wait(DWORD ms = 30000) const { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

 private:
  std::wstring name_;
  HANDLE handle_;
};

class Child {
 public:
  // Starts `image` with `args` and waits until it reports ready; null (with a test failure)
  // when it cannot be started or does not get ready.
  static std::unique_ptr<Child> start(const std::wstring& args,
                                      const std::wstring& image = childImage());
  ~Child();  // terminates the child if it still runs and waits for its end

  DWORD id() const { return id_; }
  HANDLE handle() const { return process_; }
  const std::wstring& image() const { return image_; }
  bool exited(DWORD ms = 30000) const { return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }
  bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  // The child's top-level windows in the order a walk of all top-level windows meets them.
  std::vector<HWND> windows() const;

 private:
  Child() = default;
  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
  DWORD id_ = 0;
  std::wstring image_;
};

// Top-level windows of a process in walk order.
std::vector<HWND> topLevelWindows(DWORD processId);

}  // namespace velonar::testing

#endif
