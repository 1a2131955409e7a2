// Placeholder until the gdk-pixbuf codec lands.
#include "kit/picture.h"

namespace kit {
bool LoadPicture(IMAGE*, LPCWSTR, int, int, bool) { return false; }
SaveResult SavePicture(LPCWSTR, const IMAGE*, std::string*) { return SaveResult::WriteFailed; }
}  // namespace kit
