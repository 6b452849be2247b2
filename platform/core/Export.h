#pragma once

// Symbols of libnotice-platform.so that host and module use.
#if defined(NOTICE_PLATFORM_BUILD)
#define NOTICE_PLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define NOTICE_PLATFORM_EXPORT __attribute__((visibility("default")))
#endif
