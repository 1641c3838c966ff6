// STUB: placeholder until this module is written.
#include "app/wish_list.h"
#include "pc/pc.h"

DosFile WishFile{};
void AddWishList() {}
void WishEditor() {}
void ViewWishLists() {}
bool WishFileExists() { return {}; }
ShortString TwoDigits(uint16_t) { return Str(""); }
