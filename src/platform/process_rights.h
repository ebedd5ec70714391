// The rights this process runs with, as far as a diagnostic must tell them: a
// process with the system's highest rights sees another fingerprint, other
// files and another registry than the user that runs the agent.
#pragma once

namespace quorbin::platform {

// Whether the process runs elevated: on Windows with an elevated token (an
// administrator's, past the consent prompt, or with UAC off), on Linux as the
// effective user root. False when the system cannot tell.
bool RunsElevated();

}  // namespace quorbin::platform
