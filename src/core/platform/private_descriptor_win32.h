#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace vusk::platform {

// A security descriptor for a file or folder only the user can get at:
// owned by the current user, with a protected list (nothing inherited from
// the folder it is made in) that lets in the user, SYSTEM and the
// Administrators: what the program's own check of its settings file takes.
// Given to CreateFileW or CreateDirectoryW through `attributes`, so that
// the file is private from its creation on.
class PrivateDescriptor {
 public:
  // What is made in a folder: a file (its list alone), or a folder whose
  // list the files made in it inherit. Nothing when the system refuses;
  // `detail` then names the call and its error.
  enum class For { file, folder };
  static std::optional<PrivateDescriptor> make(For what, std::string& detail);

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

  // Frees what the system hands out with LocalAlloc.
  struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
  };

 private:
  explicit PrivateDescriptor(PSECURITY_DESCRIPTOR descriptor);

  std::unique_ptr<void, LocalFreeDeleter> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace vusk::platform
