#pragma once
// Where poppler belongs: the decoder program. Not reported.
#include <poppler.h>
