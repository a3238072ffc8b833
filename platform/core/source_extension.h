#pragma once
// The one rule for the letter case of a source file's extension, kept by the
// checker, the server's kept sources, the full re-check and the console's
// source viewer alike: case carries no meaning, as on the file system the
// contest room's machines use, so "CPP", "Cpp" and "cpp" name one language
// and one kept file.
#include <string>
#include <string_view>

namespace platform {

// The extension's one spelling: ASCII letters lowered, other bytes kept.
std::string extension_key(std::string_view extension);

}  // namespace platform
