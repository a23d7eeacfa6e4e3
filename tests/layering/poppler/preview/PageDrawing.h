#pragma once
// Deliberately wrong: a PDF parsed in the program's own process, where no memory cap holds.
#include <poppler.h>
