#pragma once
// Deliberately wrong: the headless platform layer reaching the editor above it.
#include "editor/High.h"
