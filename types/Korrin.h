// kivInitKorrin: the one-shot description of the library's model to the
// framework's introspection reactor. Internal to the library (not exported);
// its callers are the type accessors and the load-time initialisation
// (types/Startup.cpp).
//
// A call does nothing once a description has begun. Otherwise it takes the
// reactor and, while the reactor is not ready, returns without marking
// anything, so that the next caller tries again. A ready reactor gets the
// whole model in one nested pass: the namespaces Hardware and PcieSwitch,
// then the 14 types in declaration order, each with its base type, size,
// type flags, constructor arguments and attributes.
//
// Every descriptor is requested through its accessor first, in alphabetical
// order of the short type names; an accessor that has to create its
// descriptor calls back in here and returns at once.
#pragma once

void kivInitKorrin();
