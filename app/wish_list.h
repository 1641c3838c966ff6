// The wish list file "wish.1", the entry editor and the paged viewer.
#pragma once

#include <cstdint>

#include "door/short_string.h"
#include "pc/pc.h"

extern DosFile& WishFile;

void AddWishList();
void WishEditor();
void ViewWishLists();
bool WishFileExists();
ShortString TwoDigits(uint16_t n);
