#pragma once

// When the host is ended by SIGTERM, SIGINT or SIGHUP (the browser closing, the supervisor stopping
// it, the user's terminal going away), it first removes its working folders, so that a document being
// signed never stays behind in the temporary folder, then ends by the same signal. Call at the start of
// `main`, before any other thread exists: the signals are blocked in every thread, and one thread of its
// own waits for them.
void removeWorkingFoldersOnTermination();
