#pragma once

#include <QString>

// Runs the event loop until it goes quiet: no event other than a timer's for quietMs. Returns
// an empty text when it did within limitMs; otherwise the objects that kept receiving events
// (class, object name, event types and counts), most first.
QString WatchEventLoop(int limitMs = 2000, int quietMs = 150);

// Fails the running test when the event loop is still busy limitMs after it is called.
void ExpectEventLoopSettles(const char *where, int limitMs = 2000);
