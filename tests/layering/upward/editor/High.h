#pragma once
#include "platform/gtk/Widget.h"
#include "model/Value.h"
