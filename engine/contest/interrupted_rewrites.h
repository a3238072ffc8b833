#pragma once
// The temporary files that a rewrite of a contest file leaves behind when the
// server is killed in the middle of it (platform::replace_file_safely), each
// removed at start-up with one line in ".messages".

// The server's working folder, "files/" and the four backup folders; before
// the contest is loaded, so that the scan of "files/" never meets one.
void remove_interrupted_rewrites();
// The folder of the results file, when the option puts it elsewhere; once
// the options are loaded.
void remove_interrupted_rewrites_of_results();
