#pragma once
// The launcher's work for one program, as the init of the PID namespace the
// program runs in: start it under the limits, wait for it until the wall
// limit, kill everything else in the namespace, and write the launch_record
// (launch_protocol.h) to launch_record_fd.
//
// Called with the descriptors of launch_protocol.h in place: 0 and 1 the
// program's, launch_program_errors_fd its standard error, launch_record_fd
// the record's; 2 is the launcher's own messages.
#include "checker/process_control.h"

// kept: the file of the working folder to copy to launch_kept_fd when the
// program ends with exit code 0; null: none. Returns the launcher's exit
// code: 0 once the record is written.
int launch_program(char** argv, const child_limits& limits, uint64_t wall_ms, const char* kept);

// Writes "check_launcher: MESSAGE" to standard error and ends the process
// with exit code 125.
[[noreturn]] void launcher_failure(const char* message);
