// Process entry on Windows: the current folder out of the library search (see
// platform/shared_library.h), the named mutex "QuorbinEC", COM on this (the
// user-interface) thread as a single-threaded apartment for WMI and the XML DOM
// parser, the hidden window with its message loop, the tray icon, the agent
// object and its start-up, then the loop until "Sair", a request to close the
// window or the end of the session (a running pass ends at its next row
// boundary). The exit code is 0.
// With --check, --version or --help nothing of the agent starts (see
// command_mode_windows.h).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "platform/single_instance.h"
#include "platform/windows/com_windows.h"
#include "platform/windows/wide_text_windows.h"
#include "shell/agent.h"
#include "shell/agent_services.h"
#include "shell/start_up.h"
#include "shell/windows/command_mode_windows.h"
#include "shell/windows/win32_event_loop.h"
#include "shell/windows/win32_tray_icon.h"
#include "support/activity_log.h"
#include "support/clock.h"

int main(int argc, char** argv) {
  using namespace quorbin;
  // Before anything loads a library: a library planted in the folder a prompt
  // started the agent from (a download folder, a USB stick) must never load.
  platform::KeepCurrentFolderOutOfLibrarySearch();
  if (const CommandLine command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
      command.mode != RunMode::kAgent) {
    return RunCommandMode(command);
  }
  if (!platform::AcquireSingleInstance(platform::SingleInstanceName())) return 0;
  platform::EnsureComApartment();

  Win32EventLoop loop;
  SystemClock clock;
  ActivityLog log(ActivityLog::DefaultPath(), clock);
  // The pass reads the agent's request to end; passes run only once the agent is made.
  std::unique_ptr<Agent> agent;
  AgentServices services(log, clock, loop, [&agent] { return agent->EndRequested(); });
  agent = std::make_unique<Agent>(AgentSetup{
      .loop = loop,
      .log = log,
      .clock = clock,
      .show_message =
          [](const std::string& text) {
            MessageBoxW(nullptr, platform::WideFromUtf8(text).c_str(), L"quorbin_sync", MB_OK);
          },
      .run_phases = [&services] { services.pass.Run(); }});
  Win32TrayIcon tray(loop, [&agent] { agent->sairClick(); });

  agent->Start([&] { FormCreate(*agent, services.start_up); });
  loop.Run();
  return 0;
}
