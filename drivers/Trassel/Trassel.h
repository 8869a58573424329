// The Trassel driver: a four-angle spectrophotometer on a serial line that
// measures three angle blocks (the fourth angle repeats the third).
#pragma once
#include <cstddef>

// Canned replies in emulation (TrasselEmulation.cpp).
int EmulateTrasselReply(const char* command, char* reply, std::size_t size);
