#pragma once

// Called once at the start of a program, before its threads: keeps the C library from holding on
// to freed blocks (a no-op where its allocator does not).
void limitHeapRetention();
