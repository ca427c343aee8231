#pragma once
// The application context: built once, on the context thread, from the build-time record.
#include "webshell/context.h"

// Never fails on the built-in values (the generator checked them); should a build ever embed a
// bad one, it ends the process with a message and status 101.
webshell::Context build_context();
