#pragma once

// Marks what libnotice-platform.so offers the code outside it (module core, host, tools,
// tests). The library is built with hidden visibility, so anything unmarked stays inside.
// Users need the same mark on the declarations they see: libNotice.so is built hidden too,
// and a declaration it saw as hidden could not bind to the definition here.
#define NOTICE_PLATFORM_EXPORT __attribute__((visibility("default")))
