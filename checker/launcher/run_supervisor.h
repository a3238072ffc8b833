#pragma once
// The launcher serving all the runs of one judgement (launch_protocol.h):
// bwrap gives it the capabilities to make namespaces and mounts inside the
// sandbox's own user namespace, and it makes, for each run, the fresh
// namespaces, /tmp, /sandbox and /proc that a sandbox of its own would have
// given the run, then gives up every capability before the program starts.

// Serves run orders until the socket closes; returns the exit code.
int serve_runs();
