#pragma once
// The console's name for itself: the frame's title, the caption of every box
// the console shows, and the program's name (console/application_title.h).
// The engine's own boxes carry the same caption.
inline constexpr char server_caption[] = "Contest Server";
