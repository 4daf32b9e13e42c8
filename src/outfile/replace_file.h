#pragma once
// A file written whole to a new file beside it, under a name no one else can
// know and created without following a link planted there, then renamed over
// it: a reader finds the old file or the new one, never half of one.
#include <string>

namespace dorvan {

// False with the errno value in `error` when the file could not be
// replaced; the temporary file is then gone again.
bool replace_file(const std::string& path, const std::string& text, int& error);

}  // namespace dorvan
