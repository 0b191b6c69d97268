// command_fixture.exe: what the password command's tests run on Windows,
// where no shell gives them printf, sleep and cat. Its arguments are steps,
// taken in order:
//   print HEX            writes the bytes HEX spells to standard output
//   fill COUNT           writes COUNT bytes 'x'
//   exit STATUS          ends at once with STATUS
//   sleep MS             sleeps
//   read-input           reads standard input to its end
//   spawn-sleeper FILE   starts itself with "sleep 30000" and writes that
//                        process's id into FILE
//   probe-handle VALUE FILE
//                        prints "open\n" when VALUE is a handle it has
//                        open on FILE, else "closed\n"
// Ends with status 0 after the last step, 2 on a step it does not know.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool writeAll(const std::string& bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
    if (!WriteFile(output, bytes.data() + done, chunk, &wrote, nullptr)) return false;
    done += wrote;
  }
  return true;
}

int digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

std::string fromHex(const std::wstring& text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1]));
  return bytes;
}

bool spawnSleeper(const std::wstring& pidFile) {
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return false;
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 30000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return false;
  const std::string id = std::to_string(started.dwProcessId) + "\n";
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  const HANDLE file = CreateFileW(pidFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &wrote, nullptr);
  CloseHandle(file);
  return ok;
}

bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// Whether `handle` is open here on `path`: a number alone could be one of
// this process's own handles.
bool hasHandleOn(HANDLE handle, const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool same = sameFile(handle, file);
  CloseHandle(file);
  return same;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    const std::wstring value = i + 1 < argc ? argv[i + 1] : L"";
    if (step == L"print") {
      if (!writeAll(fromHex(value))) return 3;
      ++i;
    } else if (step == L"fill") {
      if (!writeAll(std::string(std::wcstoull(value.c_str(), nullptr, 10), 'x'))) return 3;
      ++i;
    } else if (step == L"exit") {
      return std::wcstol(value.c_str(), nullptr, 10);
    } else if (step == L"sleep") {
      Sleep(static_cast<DWORD>(std::wcstoul(value.c_str(), nullptr, 10)));
      ++i;
    } else if (step == L"read-input") {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      }
    } else if (step == L"spawn-sleeper") {
      if (!spawnSleeper(value)) return 3;
      ++i;
    } else if (step == L"probe-handle") {
      const auto handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(std::wcstoll(value.c_str(), nullptr, 10)));
      const std::wstring path = i + 2 < argc ? argv[i + 2] : L"";
      if (!writeAll(hasHandleOn(handle, path) ? "open\n" : "closed\n")) return 3;
      i += 2;
    } else {
      return 2;
    }
  }
  return 0;
}
