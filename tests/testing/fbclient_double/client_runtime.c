/* A runtime library that the fbclient.dll double built with
 * QUORBIN_DOUBLE_RUNTIME imports, as a real client imports its C runtime: the
 * system's loader must find it for the client to load at all. It says which
 * file it is, so that the client's refusal names the copy the loader took. */
#include <windows.h>

static HMODULE self;
static char path[MAX_PATH + 1];

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

__declspec(dllexport) const char* client_runtime_path(void) {
  if (!path[0]) GetModuleFileNameA(self, path, MAX_PATH);
  return path;
}
