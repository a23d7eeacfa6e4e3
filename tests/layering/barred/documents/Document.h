#pragma once
// Deliberately wrong: the document layer reaching into the editor, which it may reach only
// through an interface of its own.
#include "editor/View.h"
