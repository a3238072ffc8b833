#pragma once
// The runs of one sandbox share its user namespace, and with it the
// kernel's keyrings of their user (the user keyring and the user session
// keyring), which outlive every process: a key one run added would be found
// by the next. No judged program needs a keyring, so the runs have none: the
// key system calls fail with ENOSYS, as in a kernel built without keys.

// Installs the system call filter for the calling process and all it
// starts; needs no_new_privs set. False when it cannot be installed.
bool forbid_keyrings();
