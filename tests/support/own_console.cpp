/*
 * Runs a program inside a Windows pseudo console and reconstructs what its screen shows.
 * start_in_own_console sets up the pipes, the console, a reader thread and the process; the thread
 * appends raw output to `received` and signals `changed`, and console_screen renders all of it
 * afresh on each call. finish_own_console waits for the program, then closes the console and joins
 * the reader, so that the last output is in. release_own_console frees everything and is needed
 * after a failed start too, because the state stays with the console.
 */
#include "support/own_console.h"

#if defined(_WIN32)

#include <windows.h>

#include <cctype>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

struct OwnConsoleState {
  void* pseudo_console = nullptr;
  HANDLE process = nullptr;
  HANDLE keys = nullptr;     // written by the test, read by the console
  HANDLE screen = nullptr;   // written by the console: its output as terminal sequences
  HANDLE changed = nullptr;  // set after each read from `screen`
  std::thread reader;
  // Guards `received`, which the reader appends to while the test renders it.
  std::mutex lock;
  std::string received;
};

namespace {

// The screen is larger than any run prints, so nothing scrolls.
constexpr SHORT ROWS = 500;

using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleCall = void(WINAPI*)(void*);
const DWORD_PTR PSEUDOCONSOLE_ATTRIBUTE = 0x00020016;

// Looked up at run time, so the tests also start on a Windows without these functions; the result
// is then null. The step through void (*)() avoids a compiler warning about unlike function types.
template <typename Call>
Call kernel32_call(const char* name) {
  FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
}

std::string quoted(const std::string& arg) {
  // Even plain arguments are quoted, so blanks and empty arguments survive the splitting of the
  // command line.
  std::string out = "\"";
  for (char c : arg) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

void read_screen(OwnConsoleState* state) {
  char buffer[4096];
  DWORD got = 0;
  // Blocks without holding the lock, so the screen can be rendered meanwhile. The loop ends when
  // the console's end of the pipe is closed.
  while (ReadFile(state->screen, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    {
      std::lock_guard<std::mutex> hold(state->lock);
      state->received.append(buffer, got);
    }
    SetEvent(state->changed);
  }
  SetEvent(state->changed);
}

// The pseudo console's own sequences, as a terminal draws them: text, line
// ends, cursor moves and erasures; colours, titles and the like are dropped.
std::string render(const std::string& sequences) {
  // `row` is a valid index throughout, as each move down adds rows when needed. `column` may lie
  // past the end of its row; put fills the gap with blanks.
  std::vector<std::string> rows(1);
  size_t row = 0, column = 0;
  auto put = [&](char c) {
    if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
    rows[row][column++] = c;
  };
  for (size_t i = 0; i < sequences.size(); ++i) {
    char c = sequences[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // Only moves down; the column goes back to 0 with CR.
      if (++row == rows.size()) rows.emplace_back();
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\x1b' && i + 1 < sequences.size() && sequences[i + 1] == ']') {
      // A title: up to BEL or ESC backslash.
      i += 2;
      // Stops on the last byte of the title, which the outer loop then steps over. A title not yet
      // complete takes the rest; the next call renders it from the start.
      while (i < sequences.size() && sequences[i] != '\a' &&
             !(sequences[i] == '\x1b' && i + 1 < sequences.size() && sequences[i + 1] == '\\'))
        ++i;
      if (i < sequences.size() && sequences[i] == '\x1b') ++i;
    } else if (c == '\x1b' && i + 1 < sequences.size() && sequences[i + 1] == '[') {
      i += 2;
      // Each ';' opens another number, and '?' is passed over so that private sequences are
      // consumed as well.
      std::vector<size_t> numbers(1, 0);
      bool given = false;
      while (i < sequences.size() && (std::isdigit(static_cast<unsigned char>(sequences[i])) ||
                                      sequences[i] == ';' || sequences[i] == '?')) {
        if (sequences[i] == ';') numbers.push_back(0);
        else if (sequences[i] != '?') numbers.back() = numbers.back() * 10 + (sequences[i] - '0'), given = true;
        ++i;
      }
      // The output so far ends inside a sequence; a later call sees it whole.
      if (i >= sequences.size()) break;
      // For moves and erasures by count, a missing or zero number means 1.
      size_t n = given && numbers[0] > 0 ? numbers[0] : 1;
      switch (sequences[i]) {
        case 'H':
        case 'f':
          // Positions count from 1 in the sequence: "3;7H" goes to row 2, column 6.
          row = given && numbers[0] > 0 ? numbers[0] - 1 : 0;
          column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] - 1 : 0;
          if (rows.size() <= row) rows.resize(row + 1);
          break;
        case 'A': row = row >= n ? row - n : 0; break;
        case 'B': row += n; if (rows.size() <= row) rows.resize(row + 1); break;
        case 'C': column += n; break;
        case 'D': column = column >= n ? column - n : 0; break;
        case 'G': column = n - 1; break;
        case 'K':
          if (!given || numbers[0] == 0) {
            // Cutting the row is as good as blanking it, since trailing blanks are dropped at the
            // end.
            if (rows[row].size() > column) rows[row].resize(column);
          } else if (numbers[0] == 2) {
            rows[row].clear();
          }
          break;
        case 'X':
          // Blanks in place; the cursor stays where it is.
          for (size_t k = 0; k < n && column + k < rows[row].size(); ++k) rows[row][column + k] = ' ';
          break;
        case 'J':
          if (given && numbers[0] == 2) {
            // The number of rows is kept so that `row` stays valid; the cursor does not move.
            rows.assign(rows.size(), std::string());
          }
          break;
        default: break;  // colours, cursor shape and the like
      }
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      put(c);
    }
  }
  std::string text;
  for (std::string& line : rows) {
    size_t end = line.find_last_not_of(' ');
    text += (end == std::string::npos ? std::string() : line.substr(0, end + 1)) + "\n";
  }
  // Empty rows at the bottom go, so the text ends in exactly one line end, or is empty for a blank
  // screen.
  size_t end = text.find_last_not_of('\n');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1) + "\n";
}

// After the program ended: the console goes, and with it the last output.
void close_console(OwnConsoleState* state) {
  // The console has to close first: that ends the output pipe, and without it the reader would go
  // on waiting and the join with it. The checks let this run twice.
  if (state->pseudo_console != nullptr) {
    kernel32_call<ClosePseudoConsoleCall>("ClosePseudoConsole")(state->pseudo_console);
    state->pseudo_console = nullptr;
  }
  if (state->reader.joinable()) state->reader.join();
}

}  // namespace

bool start_in_own_console(OwnConsole* console, const std::vector<std::string>& argv,
                          const std::string& working_folder, std::string* why, int columns) {
  auto create = kernel32_call<CreatePseudoConsoleCall>("CreatePseudoConsole");
  if (create == nullptr) {
    *why = "this system has no pseudo console";
    return false;
  }
  OwnConsoleState* state = new (std::nothrow) OwnConsoleState;
  if (state == nullptr) {
    *why = "out of memory";
    return false;
  }
  // Handed over before the steps that can fail, so that release_own_console finds whatever was
  // made by then.
  console->state = state;
  HANDLE keys_read = nullptr, screen_write = nullptr;
  if (!CreatePipe(&keys_read, &state->keys, nullptr, 0) ||
      !CreatePipe(&state->screen, &screen_write, nullptr, 0)) {
    *why = "no pipe";
    return false;
  }
  HRESULT made = create(COORD{static_cast<SHORT>(columns), ROWS}, keys_read, screen_write, 0, &state->pseudo_console);
  // The console holds its own copies.
  CloseHandle(keys_read);
  // Were this end left open here, the pipe would never report its end and the reader would not
  // stop.
  CloseHandle(screen_write);
  if (FAILED(made)) {
    // Keeps close_console from closing a console that was never made.
    state->pseudo_console = nullptr;
    *why = "CreatePseudoConsole failed";
    return false;
  }
  // Made before the thread that sets it. It resets itself when a wait takes it and stays set until
  // then, so output arriving between a look at the screen and the wait is not missed.
  state->changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  state->reader = std::thread(read_screen, state);

  SIZE_T size = 0;
  // The first call only reports the size needed; the second prepares the list in that buffer,
  // which must outlive CreateProcessA.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_bytes(size);
  auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  UpdateProcThreadAttribute(list, 0, PSEUDOCONSOLE_ATTRIBUTE, state->pseudo_console,
                            sizeof state->pseudo_console, nullptr, nullptr);
  STARTUPINFOEXA startup{};
  // The size of the extended structure, to go with EXTENDED_STARTUPINFO_PRESENT below.
  startup.StartupInfo.cb = sizeof startup;
  // No standard handles of this test: the launcher opens the console's.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.lpAttributeList = list;
  std::string launcher = OWN_CONSOLE_LAUNCHER;
  // The launcher comes first; the program to run and its arguments follow as the launcher's own
  // arguments.
  std::string command = quoted(launcher);
  for (const std::string& arg : argv) command += " " + quoted(arg);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(launcher.c_str(), &command[0], nullptr, nullptr, FALSE,
                                EXTENDED_STARTUPINFO_PRESENT, nullptr, working_folder.c_str(),
                                &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(list);
  if (!started) {
    *why = "CreateProcess failed: error " + std::to_string(GetLastError());
    return false;
  }
  CloseHandle(process.hThread);
  state->process = process.hProcess;
  console->started = true;
  return true;
}

bool wait_for_screen_text(OwnConsole* console, const std::string& text,
                          const std::string& unless) {
  OwnConsoleState* state = console->state;
  // `text` is looked for before `unless`, so it wins when both are on the screen. There is no time
  // limit: the loop ends with either text or with the process.
  for (;;) {
    std::string screen = console_screen(*console);
    if (screen.find(text) != std::string::npos) return true;
    if (!unless.empty() && screen.find(unless) != std::string::npos) return false;
    if (state->process == nullptr || WaitForSingleObject(state->process, 0) == WAIT_OBJECT_0) {
      // Output may still be in the pipe when the process has ended; finishing joins the reader,
      // and only then is the last look final.
      finish_own_console(console);
      return console_screen(*console).find(text) != std::string::npos;
    }
    HANDLE events[2] = {state->changed, state->process};
    WaitForMultipleObjects(2, events, FALSE, INFINITE);
  }
}

void type_into_console(OwnConsole* console, const std::string& keys) {
  DWORD written = 0;
  WriteFile(console->state->keys, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
}

// The process handle is kept, so finish_own_console can still fetch the exit status afterwards.
void close_own_console(OwnConsole* console) { close_console(console->state); }

int finish_own_console(OwnConsole* console) {
  OwnConsoleState* state = console->state;
  // A null `process` marks a run already finished; further calls just return the stored status.
  if (state != nullptr && state->process != nullptr) {
    WaitForSingleObject(state->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(state->process, &code);
    console->exit_status = static_cast<int>(code);
    CloseHandle(state->process);
    state->process = nullptr;
    close_console(state);
  }
  return console->exit_status;
}

std::string console_screen(const OwnConsole& console) {
  if (console.state == nullptr) return std::string();
  std::lock_guard<std::mutex> hold(console.state->lock);
  return render(console.state->received);
}

void release_own_console(OwnConsole* console) {
  OwnConsoleState* state = console->state;
  if (state == nullptr) return;
  // A program still running is ended with status 1, and finish_own_console then waits until it is
  // gone.
  if (state->process != nullptr) {
    TerminateProcess(state->process, 1);
    finish_own_console(console);
  }
  // Does the work when there was no process to finish, as after a failed start. The reader must be
  // joined before the handles it uses are closed and the state is deleted.
  close_console(state);
  if (state->keys != nullptr) CloseHandle(state->keys);
  if (state->screen != nullptr) CloseHandle(state->screen);
  if (state->changed != nullptr) CloseHandle(state->changed);
  delete state;
  // Makes a second release do nothing.
  console->state = nullptr;
}

#endif
