#pragma once
// One server per contest folder. A second server started in a folder where
// one runs would clear the running one's judging folder, its sources under
// test and its logs before it failed to bind the port, and the running one
// would then record a correct solution as a compilation error. So the very
// first step of a start is to lock the folder, for the whole life of the
// process, and a start that cannot lock it touches nothing.
//
// The lock is an flock on ".server-lock" in the folder (made when missing,
// never removed), opened close-on-exec so that no program the server starts
// holds it. The kernel lets it go when the process ends, however it ends.

enum class folder_lock { taken, held_by_another_server, failed };

folder_lock lock_contest_folder();
