#pragma once

#include "viewer/TreeViewer.h"
