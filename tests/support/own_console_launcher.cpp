// Started on a console of its own (see own_console.h), starts the program
// given as its arguments on that console and leaves it, so that the program
// finds itself alone there, as Explorer starts a double-clicked program.
// Its exit status is the program's; 120 when the program could not start.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string quoted(const char* arg) {
  std::string out = "\"";
  for (const char* c = arg; *c != '\0'; ++c) out += *c == '"' ? std::string("\\\"") : std::string(1, *c);
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 120;
  // Started with no standard handles: the program gets the console's.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 120;
  std::string command;
  for (int a = 1; a < argc; ++a) command += (a > 1 ? " " : "") + quoted(argv[a]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  // Suspended until this process has left the console: from its first
  // instruction on, the program is the console's only process.
  if (!CreateProcessA(argv[1], &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &process))
    return 120;
  CloseHandle(in);
  CloseHandle(out);
  FreeConsole();
  ResumeThread(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 120;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
