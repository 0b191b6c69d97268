// The checked file reader on Windows: devices and named pipes are refused
// without a read, which could wait for ever.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "checked_file_kinds.h"
#include "platform/checked_file.h"

namespace vusk::platform::checked_file_test {
namespace {

INSTANTIATE_TEST_SUITE_P(
    WindowsKinds, CheckedFileKind,
    testing::Values(KindCase{"NulDevice", [](const fs::path&) { return fs::path(L"NUL"); }, UINT64_MAX,
                             FileProblem::notRegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

// A named pipe's server end, waiting for a client that never writes.
class PipeServer {
 public:
  explicit PipeServer(const std::wstring& name)
      : handle_(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                 nullptr)) {}
  ~PipeServer() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Read, a pipe whose server never writes would keep the reader waiting:
// the test would hang. Its one instance is taken by the first read, so the
// second meets a busy pipe, which is refused the same way.
TEST(CheckedFileWindows, NamedPipeIsRefusedWithoutARead) {
  const std::wstring name = L"\\\\.\\pipe\\vusk-checked-file-" + std::to_wstring(GetCurrentProcessId());
  const PipeServer server(name);
  ASSERT_TRUE(server.ok());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const CheckedFile read = readCheckedFile(fs::path(name), UINT64_MAX);
    EXPECT_EQ(read.problem, FileProblem::notRegularFile) << "attempt " << attempt;
  }
}

}  // namespace
}  // namespace vusk::platform::checked_file_test
