// The tutorial pages (CHowTo) live beside the picture menus they derive from.
#pragma once
#include "Game/Menu2D.h"
